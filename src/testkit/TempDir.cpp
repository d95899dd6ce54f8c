/*
 * Makes uniquely named temporary folders and removes them with their contents when the owning
 * object goes. MakeTempDir does the creating, under the given parent or else TempRoot, and reports
 * failure by an empty path and a message. CTempDir keeps that path; one constructor throws the
 * message, the other hands it back and leaves the object without a folder.
 */
#include "testkit/TempDir.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <random>
#endif

namespace zrtest {

std::string TempRoot()
{
#ifdef _WIN32
    std::error_code error;
    const std::filesystem::path root = std::filesystem::temp_directory_path(error);
    return error ? std::string(".") : root.string();
#else
    const char *pszTmp = getenv("TMPDIR");
    return pszTmp && *pszTmp ? pszTmp : "/tmp";
#endif
}

std::string MakeTempDir(const std::string &prefix, std::string &error, const std::string &parent)
{
    const std::string base = parent.empty() ? TempRoot() : parent;
#ifdef _WIN32
    // No mkdtemp here; create_directory makes the folder only where none was, so a name that
    // another process holds is drawn again.
    std::random_device random;
    for (int nAttempt = 0; nAttempt < 100; ++nAttempt) {
        const std::filesystem::path path = std::filesystem::path(base) / (prefix + "-" + std::to_string(random()));
        std::error_code failure;
        if (std::filesystem::create_directory(path, failure))
            return path.string();
        // An existing folder makes create_directory return false with no error set, so only a real
        // failure ends the loop early.
        if (failure) {
            error = "cannot make a folder in " + base + ": " + failure.message();
            return "";
        }
    }
    error = "no free folder name in " + base;
    return "";
#else
    // mkdtemp overwrites the six X in place, so the string must be writable and holds the final
    // path afterwards.
    std::string path = base + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(path.data())) {
        error = "cannot make a folder in " + base + ": " + strerror(errno);
        return "";
    }
    return path;
#endif
}

CTempDir::CTempDir(const std::string &prefix)
{
    std::string error;
    m_path = MakeTempDir(prefix, error);
    if (m_path.empty())
        throw std::runtime_error(error);
}

CTempDir::CTempDir(const std::string &prefix, std::string &error) : m_path(MakeTempDir(prefix, error)) {}

CTempDir::~CTempDir()
{
    if (m_path.empty())
        return;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::set<std::string> CTempDir::List() const
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(m_path))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace zrtest
