// Temporary folders for tests and benchmarks: a folder of its own under the system's temporary
// folder, removed with everything in it, and a change of the current folder for a while. Built
// on std::filesystem alone, so the Windows tests under wine use them as the Linux ones do.
#pragma once

#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zrtest {

class CTempDir {
public:
    // Throws when no folder can be made: a test has nowhere to put its files then.
    CTempDir()
    {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::random_device random;
        // create_directory makes the folder only where none was: a name another run holds is
        // drawn again.
        for (int nAttempt = 0; nAttempt < 100 && m_path.empty(); ++nAttempt) {
            const std::filesystem::path path = base / ("zraudio-test-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(path, error))
                m_path = path.string();
            else if (error)
                throw std::system_error(error, "cannot make a folder in " + base.string());
        }
        if (m_path.empty())
            throw std::runtime_error("no free folder name in " + base.string());
    }
    ~CTempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    CTempDir(const CTempDir &) = delete;
    CTempDir &operator=(const CTempDir &) = delete;

    const std::string &Path() const { return m_path; }
    // The path of `name` in the folder.
    std::string operator/(const std::string &name) const { return (std::filesystem::path(m_path) / name).string(); }
    // The names of the folder's entries.
    std::set<std::string> List() const
    {
        std::set<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(m_path))
            names.insert(entry.path().filename().string());
        return names;
    }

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
