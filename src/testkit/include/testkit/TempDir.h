// Temporary folders for the tool, the tests and the benchmarks: a folder of its own under the
// temporary folder ($TMPDIR, else /tmp; on Windows the system's, so that the Windows tests
// under wine use them as the Linux ones do), removed with everything in it, and a change of
// the current folder for a while.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace zrtest {

// Where temporary folders go: $TMPDIR when set and not empty, else /tmp (on Windows the
// system's temporary folder).
std::string TempRoot();

// Makes a new folder <parent>/<prefix>-XXXXXX that no other process can have made (mkdtemp on
// POSIX), `parent` TempRoot() when empty. Returns its path, or an empty string with `error`
// saying why.
std::string MakeTempDir(const std::string &prefix, std::string &error, const std::string &parent = "");

class CTempDir {
public:
    // Throws std::runtime_error when no folder can be made: a test has nowhere to put its files
    // then.
    explicit CTempDir(const std::string &prefix = "zraudio-test");
    // Does not throw: Path() is empty and `error` says why when no folder can be made.
    CTempDir(const std::string &prefix, std::string &error);
    ~CTempDir();
    CTempDir(const CTempDir &) = delete;
    CTempDir &operator=(const CTempDir &) = delete;

    const std::string &Path() const { return m_path; }
    // The path of `name` in the folder.
    std::string operator/(const std::string &name) const { return (std::filesystem::path(m_path) / name).string(); }
    // The names of the folder's entries.
    std::set<std::string> List() const;

private:
    std::string m_path;
};

// Makes `dir` the process's current folder for the object's lifetime.
class CCurrentDir {
public:
    explicit CCurrentDir(const std::filesystem::path &dir) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~CCurrentDir() { std::filesystem::current_path(m_previous); }
    CCurrentDir(const CCurrentDir &) = delete;
    CCurrentDir &operator=(const CCurrentDir &) = delete;

private:
    std::filesystem::path m_previous;
};

} // namespace zrtest
