// The pictures folder as xdg-user-dir gives it, from user-dirs.dirs or the home folder.
#include "platform/system/UserFolders.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets HOME and XDG_CONFIG_HOME for one case and puts the old values back.
class Environment {
public:
    // Saves the current values first so the destructor can put them back, an unset variable being
    // unset again.
    Environment(const std::string& home, const std::optional<std::string>& config) {
        Keep("HOME", m_home);
        Keep("XDG_CONFIG_HOME", m_config);
        setenv("HOME", home.c_str(), 1);
        if (config) setenv("XDG_CONFIG_HOME", config->c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
    }
    ~Environment() {
        Restore("HOME", m_home);
        Restore("XDG_CONFIG_HOME", m_config);
    }

private:
    // Leaves value empty when the variable is unset, which Restore then reads as a call to unset.
    static void Keep(const char* pName, std::optional<std::string>& value) {
        if (const char* p = std::getenv(pName)) value = p;
    }
    static void Restore(const char* pName, const std::optional<std::string>& value) {
        if (value) setenv(pName, value->c_str(), 1);
        else unsetenv(pName);
    }
    std::optional<std::string> m_home, m_config;
};

TEST(UserFoldersTest, PicturesFolderFollowsUserDirsElseHome) {
    testsupport::TempDir dir;
    const std::string home = dir.file("home");
    struct Case {
        const char* name;
        bool bConfigHome;   // XDG_CONFIG_HOME set (else ~/.config)
        const char* pDirs;  // user-dirs.dirs, null: no file
        std::string expected;
    };
    // A "$HOME/" prefix becomes the home folder and a trailing slash is dropped, so "$HOME/Fotos/"
    // gives home + "/Fotos"; a relative value, a commented line or an unclosed quote gives home;
    // the last matching line counts; leading spaces and an escaped quote are read.
    const Case cases[] = {
        {"no file", true, nullptr, home},
        {"home relative", true, "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", home + "/Bilder"},
        {"in ~/.config", false, "XDG_PICTURES_DIR=\"$HOME/Fotos/\"\n", home + "/Fotos"},
        {"absolute, escaped quote", true, "  XDG_PICTURES_DIR=\"/srv/pic\\\"s\"\n", "/srv/pic\"s"},
        {"home itself", true, "XDG_PICTURES_DIR=\"$HOME/\"\n", home},
        {"relative is no value", true, "XDG_PICTURES_DIR=\"Pictures\"\n", home},
        {"commented out", true, "# XDG_PICTURES_DIR=\"$HOME/Old\"\n", home},
        {"last line wins", true, "XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"\n", home + "/B"},
        {"unclosed quote", true, "XDG_PICTURES_DIR=\"$HOME/A\n", home},
    };
    for (const Case& c : cases) {
        const std::string config = c.bConfigHome ? dir.file("config") : home + "/.config";
        // The cases share these folders, so the previous case's file is removed first; a case
        // without contents then sees no file.
        std::remove((config + "/user-dirs.dirs").c_str());
        // The path is made relative to the temporary folder by dropping its prefix and slash, e.g.
        // home + "/.config" becomes "home/.config/user-dirs.dirs".
        if (c.pDirs) dir.write(config.substr(dir.path().size() + 1) + "/user-dirs.dirs", c.pDirs);
        // Constructed in the loop body, so each case's environment is restored before the next
        // case.
        Environment environment(home, c.bConfigHome ? std::optional(dir.file("config")) : std::nullopt);
        EXPECT_EQ(platform::picturesFolder(), c.expected) << c.name;
    }
}

}  // namespace
