/*
 * Creates a uniquely named directory on construction and deletes its whole tree on destruction.
 */
#include "TempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

CZRTempDir::CZRTempDir()
{
    std::string strTemplate = (std::filesystem::temp_directory_path() / "zr-convert-XXXXXX").string();
    // mkdtemp fills in the X's in place, so it needs a writable buffer.
    if (!mkdtemp(strTemplate.data()))
        throw std::runtime_error("mkdtemp failed");
    m_strPath = strTemplate;
}

CZRTempDir::~CZRTempDir()
{
    std::error_code error;
    // The error_code overload reports failure without throwing from the destructor.
    std::filesystem::remove_all(m_strPath, error);
}

std::set<std::string> CZRTempDir::List() const
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(m_strPath))
        names.insert(entry.path().filename().string());
    return names;
}
