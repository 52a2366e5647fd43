// Images and fonts: paths resolved without regard to case, images loaded once and kept,
// colours and text helpers shared by the drawing code.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <sstream>

#include "platform/system/TextConversion.h"
#include "platform/toolkit/Internal.h"

namespace platform::toolkit::detail {

namespace {

// Guards the image cache, since images may be loaded from any thread.
std::mutex g_imagesMutex;
std::map<std::string, HIMAGE>& images() {
    // Allocated once and never destroyed; loaded images stay for the life of the program.
    static auto* loaded = new std::map<std::string, HIMAGE>;
    return *loaded;
}

// The entry of `folder` named `name` without regard to case; the exact name wins.
std::string matchEntry(const std::string& folder, const std::string& name) {
    struct stat info;
    // An exact name is checked with lstat first, which also counts a symlink by its own name, and
    // so avoids scanning the directory.
    if (lstat((folder + "/" + name).c_str(), &info) == 0) return name;
    // An empty folder means the root.
    DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir) return {};
    std::string found;
    while (dirent* entry = readdir(dir)) {
        // The first case-insensitive match in directory order wins. When names differ only by
        // case, which one is found depends on that order.
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

// Turns backslashes into slashes, makes a relative path absolute, drops "." and lets ".." remove
// the previous component (stopping at the root). Then it matches each component
// case-insensitively. For example, in /home/u, "Img\\..\\Pics/LOGO.png" becomes
// /home/u/pics/logo.png if that exists.
std::string resolvePath(const std::string& path) {
    if (path.empty()) return {};
    std::string normal = path;
    for (char& c : normal)
        if (c == '\\') c = '/';
    if (normal[0] != '/') {
        char cwd[4096];
        // A working directory longer than the buffer gives an empty result.
        if (!getcwd(cwd, sizeof(cwd))) return {};
        normal = std::string(cwd) + "/" + normal;
    }
    std::vector<std::string> parts;
    std::stringstream stream(normal);
    for (std::string part; std::getline(stream, part, '/');) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string resolved;
    for (const std::string& part : parts) {
        const std::string entry = matchEntry(resolved, part);
        if (entry.empty()) return {};
        resolved += "/" + entry;
    }
    return resolved.empty() ? "/" : resolved;
}

std::string toUtf8(const wchar_t* text) { return text ? wideToUtf8(text) : std::string(); }

void setSourceColor(cairo_t* cr, XcColor color) {
    // XcColor keeps red in the low byte, then green, then blue, so 0x0000FF is pure red.
    cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0);
}

std::string cssColor(XcColor color) {
    char text[32];
    g_snprintf(text, sizeof(text), "rgb(%u,%u,%u)", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    return text;
}

PangoFontDescription* fontOf(int pixelSize) {
    PangoFontDescription* font = pango_font_description_from_string("WenQuanYi Zen Hei, Sans");
    // The size is absolute, in pixels. Values below 1 become 1, and Sans stands in when the first
    // family is missing.
    pango_font_description_set_absolute_size(font, std::max(1, pixelSize) * PANGO_SCALE);
    return font;
}

// Stretches the image to width × height, ignoring its aspect ratio. A null or empty image draws
// nothing.
void paintImage(cairo_t* cr, GdkPixbuf* pixbuf, double width, double height) {
    if (!pixbuf) return;
    const int imageWidth = gdk_pixbuf_get_width(pixbuf);
    const int imageHeight = gdk_pixbuf_get_height(pixbuf);
    if (imageWidth <= 0 || imageHeight <= 0) return;
    cairo_save(cr);
    cairo_scale(cr, width / imageWidth, height / imageHeight);
    gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace platform::toolkit::detail

using namespace platform::toolkit::detail;

// The flag is ignored. Images are cached by resolved path, so different spellings of one file
// share one record. A failed load is not cached and is tried again next time.
HIMAGE XImage_LoadFile(const wchar_t* pPath, bool) {
    const std::string path = resolvePath(toUtf8(pPath));
    if (path.empty()) return nullptr;
    std::lock_guard lock(g_imagesMutex);
    auto found = images().find(path);
    if (found != images().end()) return found->second;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!pixbuf) return nullptr;
    auto* image = new XcImage{pixbuf, path};
    images()[path] = image;
    return image;
}

// One shared font record per size, created on first request and never freed.
HFONTX XFont_Create(int size) {
    static std::mutex mutex;
    static auto* fonts = new std::map<int, HFONTX>;
    std::lock_guard lock(mutex);
    HFONTX& font = (*fonts)[size];
    if (!font) font = new XcFont{size};
    return font;
}
