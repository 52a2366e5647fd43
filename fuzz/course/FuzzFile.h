// A scratch file per fuzzing process that each input is written to, since the code under
// test reads files by path.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

class FuzzFile {
public:
    // A fresh folder below the temporary folder; `name` is the file's path inside it.
    explicit FuzzFile(const std::string& name) {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvisto-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data())) m_Folder = pattern;
        m_Path = m_Folder + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(m_Path).parent_path());
    }
    ~FuzzFile() {
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }

    void Write(const std::uint8_t* pData, std::size_t nSize) const {
        if (FILE* pFile = std::fopen(m_Path.c_str(), "wb")) {
            std::fwrite(pData, 1, nSize, pFile);
            std::fclose(pFile);
        }
    }
    const std::string& Folder() const { return m_Folder; }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Folder;
    std::string m_Path;
};
