// A fresh directory under the system's temporary directory, removed with everything in it.
#pragma once

#include <set>
#include <string>

class CZRTempDir {
public:
    CZRTempDir();
    ~CZRTempDir();
    CZRTempDir(const CZRTempDir &) = delete;
    CZRTempDir &operator=(const CZRTempDir &) = delete;

    const std::string &GetPath() const { return m_strPath; }
    std::string operator/(const std::string &strName) const { return m_strPath + "/" + strName; }
    // The names of the directory's entries.
    std::set<std::string> List() const;

private:
    std::string m_strPath;
};
