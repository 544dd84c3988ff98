#include "platform/posix/host_charset.hpp"

#include <langinfo.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/dos/ascii.hpp"
#include "platform/dos/cp437.hpp"
#include "platform/posix/sys.hpp"

namespace tw::platform::posix {

namespace {

// The codeset's letters and digits, lower case, "iso" before one of digits alone:
// the C library's normal form of a codeset ("UTF-8" and "utf8" are one).
std::string normalised_codeset(std::string_view codeset) {
    std::string normal;
    bool digits_only = true;
    for (char c : codeset) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit) continue;
        digits_only = digits_only && digit;
        normal += ascii_lower(c);
    }
    if (digits_only && !normal.empty()) normal.insert(0, "iso");
    return normal;
}

// Code points of the upper half of ISO-8859-15 where it differs from ISO-8859-1.
constexpr struct {
    unsigned char byte;
    char16_t point;
} latin9_changes[] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                      {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};

char32_t point_of_byte(unsigned char byte, HostCharset host) {
    if (host == HostCharset::latin9)
        for (auto change : latin9_changes)
            if (change.byte == byte) return change.point;
    return byte;
}

std::optional<unsigned char> byte_of_point(char32_t point, HostCharset host) {
    if (host == HostCharset::latin9) {
        for (auto change : latin9_changes) {
            if (change.point == point) return change.byte;
            if (change.byte == point) return std::nullopt;
        }
    }
    if (point <= 0xFF) return static_cast<unsigned char>(point);
    return std::nullopt;
}

std::optional<char> cp437_of_point(char32_t point) {
    if (point < 0x80) return static_cast<char>(point);
    for (std::size_t i = 0; i < 128; ++i)
        if (cp437::upper_half[i] == point) return static_cast<char>(0x80 + i);
    return std::nullopt;
}

// The length of the UTF-8 character that `text` begins with and its code point, as
// the C library decodes it; 0 for a byte that starts no whole character.
std::size_t utf8_character(std::string_view text, char32_t& point) {
    auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    std::size_t length = lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || length > text.size()) return 0;
    point = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0) != 0x80) return 0;
        point = (point << 6) | (next & 0x3F);
    }
    constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point < 0xE000)) return 0;
    return length;
}

// The CP437 form of the host character at the start of `text` (nothing where it
// has none) and how many bytes it takes.
std::optional<char> next_cp437(std::string_view text, HostCharset host, std::size_t& length) {
    auto byte = static_cast<unsigned char>(text[0]);
    length = 1;
    if (byte < 0x80) return static_cast<char>(byte);
    switch (host) {
        case HostCharset::utf8: {
            char32_t point = 0;
            std::size_t taken = utf8_character(text, point);
            if (taken == 0) return std::nullopt;
            length = taken;
            return cp437_of_point(point);
        }
        case HostCharset::latin1:
        case HostCharset::latin9:
            return cp437_of_point(point_of_byte(byte, host));
        default:
            return std::nullopt;
    }
}

}  // namespace

HostCharset charset_named(std::string_view codeset) {
    std::string normal = normalised_codeset(codeset);
    if (normal == "utf8") return HostCharset::utf8;
    if (normal == "ansix341968" || normal == "ascii" || normal == "usascii" || normal == "iso646") return HostCharset::ascii;
    if (normal == "iso88591" || normal == "latin1" || normal == "l1") return HostCharset::latin1;
    if (normal == "iso885915" || normal == "latin9" || normal == "latin0") return HostCharset::latin9;
    return HostCharset::other;
}

std::optional<std::string> to_cp437(std::string_view host_text, HostCharset host) {
    std::string out;
    out.reserve(host_text.size());
    for (std::size_t i = 0; i < host_text.size();) {
        std::size_t length = 1;
        std::optional<char> cp437 = next_cp437(host_text.substr(i), host, length);
        if (!cp437) return std::nullopt;
        out += *cp437;
        i += length;
    }
    return out;
}

std::string to_cp437_marked(std::string_view host_text, HostCharset host) {
    std::string out;
    out.reserve(host_text.size());
    for (std::size_t i = 0; i < host_text.size();) {
        std::size_t length = 1;
        out += next_cp437(host_text.substr(i), host, length).value_or('?');
        i += length;
    }
    return out;
}

std::optional<std::string> from_cp437(std::string_view cp437_text, HostCharset host) {
    if (host == HostCharset::utf8) return cp437::to_utf8(cp437_text);
    std::string out;
    out.reserve(cp437_text.size());
    for (char c : cp437_text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
            continue;
        }
        if (host != HostCharset::latin1 && host != HostCharset::latin9) return std::nullopt;
        std::optional<unsigned char> host_byte = byte_of_point(cp437::upper_half[byte - 0x80], host);
        if (!host_byte) return std::nullopt;
        out += static_cast<char>(*host_byte);
    }
    return out;
}

// How setlocale(LC_ALL, "") finds a locale. Each category takes the first of LC_ALL,
// its own variable and LANG that is set and not empty, else C; the locale is
// looked up in the archive, unless LOCPATH names folders, then by its alias, then
// in the folders, by ever shorter forms of its name. When one category's locale
// is not there, or not in the character set its name asks for, the whole locale
// stays C.
namespace {

constexpr std::string_view c_codeset = "ANSI_X3.4-1968";
constexpr const char* archive_path = "/usr/lib/locale/locale-archive";
constexpr const char* default_folders = "/usr/lib/locale";
constexpr const char* alias_path = "/usr/share/locale/locale.alias";

// The categories by their numbers in the archive; LC_CTYPE is 0.
constexpr struct {
    int number;
    std::string_view name;
} categories[] = {{0, "LC_CTYPE"},      {1, "LC_NUMERIC"},      {2, "LC_TIME"},        {3, "LC_COLLATE"},
                  {4, "LC_MONETARY"},   {5, "LC_MESSAGES"},     {7, "LC_PAPER"},       {8, "LC_NAME"},
                  {9, "LC_ADDRESS"},    {10, "LC_TELEPHONE"},   {11, "LC_MEASUREMENT"}, {12, "LC_IDENTIFICATION"}};

constexpr std::uint32_t archive_magic = 0xde020109;
constexpr std::uint32_t ctype_magic = 0x20090720;
constexpr std::size_t codeset_index = _NL_ITEM_INDEX(CODESET);

std::string_view variable(char* const* environment, std::string_view name) {
    for (char* const* entry = environment; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=')
            return text.substr(name.size() + 1);
    }
    return {};
}

std::uint32_t word_at(std::string_view bytes, std::size_t offset) {
    std::uint32_t word = 0;
    if (offset + 4 <= bytes.size()) __builtin_memcpy(&word, bytes.data() + offset, 4);
    return word;
}

// A name that the C library refuses to look up: too long, or one that climbs out
// of the locale folders.
bool valid_name(std::string_view name) {
    if (name.size() > 255 || name.find("/../") != std::string_view::npos || name == "..") return false;
    if (name.starts_with("../") || name.ends_with("/..")) return false;
    return name.find('/') == std::string_view::npos || name.starts_with('/');
}

class Lookup {
public:
    Lookup(char* const* environment, LocaleFiles& files) : environment_(environment), files_(files) {
        std::string_view path = variable(environment, "LOCPATH");
        while (!path.empty()) {
            std::string_view folder = path.substr(0, path.find(':'));
            if (!folder.empty()) folders_.emplace_back(folder);
            path.remove_prefix(folder.size() + (folder.size() < path.size()));
        }
    }

    std::string codeset() {
        std::string result(c_codeset);
        for (auto category : categories) {
            std::string_view name = variable(environment_, "LC_ALL");
            if (name.empty()) name = variable(environment_, category.name);
            if (name.empty()) name = variable(environment_, "LANG");
            std::optional<std::string> found = find(name, category.number, category.name);
            if (!found) return std::string(c_codeset);
            if (category.number == 0) result = std::move(*found);
        }
        return result;
    }

private:
    // The LC_CTYPE codeset of the locale `name` where it has `category`.
    std::optional<std::string> find(std::string_view name, int category, std::string_view category_name) {
        if (name.empty() || name == "C" || name == "POSIX") return std::string(c_codeset);
        if (!valid_name(name)) return std::nullopt;
        std::optional<std::string> alias;
        std::vector<std::string> folders = folders_;
        if (folders.empty()) {
            if (std::optional<std::string> found = from_archive(name)) return found;
            alias = alias_of(name);
            if (alias)
                if (std::optional<std::string> found = from_archive(*alias)) return found;
            folders.emplace_back(default_folders);
        } else {
            alias = alias_of(name);
        }
        return from_folders(alias ? std::string_view(*alias) : name, category, category_name, folders);
    }

    std::optional<std::string> from_archive(std::string_view name) {
        // The archive keeps the names with their codesets in normal form.
        std::string key(name);
        std::size_t dot = key.find('.');
        if (dot != std::string::npos && dot + 1 < key.size() && key[dot + 1] != '@') {
            std::size_t at = key.find('@', dot);
            std::size_t end = at == std::string::npos ? key.size() : at;
            key.replace(dot + 1, end - dot - 1, normalised_codeset(std::string_view(key).substr(dot + 1, end - dot - 1)));
        }
        if (!archive_read_) {
            archive_read_ = true;
            read_archive();
        }
        for (const auto& entry : archive_) {
            if (entry.name != key) continue;
            std::optional<std::string> record = files_.read(archive_path, entry.record + 4, 8);
            if (!record || record->size() < 8) return std::nullopt;
            return codeset_in(archive_path, word_at(*record, 0), word_at(*record, 4));
        }
        return std::nullopt;
    }

    void read_archive() {
        std::optional<std::string> head = files_.read(archive_path, 0, 56);
        if (!head || head->size() < 56 || word_at(*head, 0) != archive_magic) return;
        std::uint32_t hash_offset = word_at(*head, 8);
        std::uint32_t hash_size = word_at(*head, 16);
        std::uint32_t string_offset = word_at(*head, 20);
        std::uint32_t string_used = word_at(*head, 24);
        std::optional<std::string> hash = files_.read(archive_path, hash_offset, std::size_t{hash_size} * 12);
        std::optional<std::string> strings = files_.read(archive_path, string_offset, string_used);
        if (!hash || !strings) return;
        for (std::size_t i = 0; i + 12 <= hash->size(); i += 12) {
            std::uint32_t name_offset = word_at(*hash, i + 4);
            std::uint32_t record = word_at(*hash, i + 8);
            if (name_offset == 0 || record == 0 || name_offset < string_offset) continue;
            std::size_t at = name_offset - string_offset;
            if (at >= strings->size()) continue;
            std::string_view rest = std::string_view(*strings).substr(at);
            archive_.push_back({std::string(rest.substr(0, rest.find('\0'))), record});
        }
    }

    // The codeset that an LC_CTYPE file, or its part of the archive, holds.
    std::optional<std::string> codeset_in(const std::string& path, std::size_t offset, std::size_t size) {
        std::optional<std::string> head = files_.read(path, offset, 8 + 4 * (codeset_index + 1));
        if (!head || word_at(*head, 0) != ctype_magic || word_at(*head, 4) <= codeset_index) return std::nullopt;
        std::size_t at = word_at(*head, 8 + 4 * codeset_index);
        if (at >= size) return std::nullopt;
        std::optional<std::string> text = files_.read(path, offset + at, std::min<std::size_t>(64, size - at));
        if (!text) return std::nullopt;
        std::size_t end = text->find('\0');
        if (end == std::string::npos) return std::nullopt;
        return text->substr(0, end);
    }

    std::optional<std::string> alias_of(std::string_view name) {
        std::optional<std::string> text = files_.read(alias_path, 0, 1 << 16);
        if (!text) return std::nullopt;
        std::string_view rest = *text;
        while (!rest.empty()) {
            std::string_view line = rest.substr(0, rest.find('\n'));
            rest.remove_prefix(line.size() + (line.size() < rest.size()));
            auto word = [&line]() {
                std::size_t begin = line.find_first_not_of(" \t\r");
                if (begin == std::string_view::npos) begin = line.size();
                line.remove_prefix(begin);
                std::string_view found = line.substr(0, line.find_first_of(" \t\r"));
                line.remove_prefix(found.size());
                return found;
            };
            std::string_view alias = word();
            if (alias.empty() || alias[0] == '#' || !equal_without_case(alias, name)) continue;
            std::string_view value = word();
            if (!value.empty()) return std::string(value);
        }
        return std::nullopt;
    }

    // The forms of the name from the whole to the language alone: without the
    // codeset, with it in normal form, without territory, without modifier.
    std::optional<std::string> from_folders(std::string_view name, int category, std::string_view category_name,
                                            const std::vector<std::string>& folders) {
        std::size_t language_end = name.find_first_of("_.@");
        std::string_view language = name.substr(0, language_end);
        std::string_view territory, codeset, modifier;
        enum { normal_codeset = 1, with_codeset = 2, with_territory = 4, with_modifier = 8 };
        int mask = 0;
        std::string_view rest = name.substr(language.size());
        if (rest.starts_with('_')) {
            territory = rest.substr(1, rest.find_first_of(".@") == std::string_view::npos ? std::string_view::npos
                                                                                          : rest.find_first_of(".@") - 1);
            rest.remove_prefix(1 + territory.size());
            mask |= with_territory;
        }
        std::string normal;
        if (rest.starts_with('.')) {
            codeset = rest.substr(1, rest.find('@') == std::string_view::npos ? std::string_view::npos : rest.find('@') - 1);
            rest.remove_prefix(1 + codeset.size());
            if (!codeset.empty()) {
                mask |= with_codeset;
                normal = normalised_codeset(codeset);
                if (normal != codeset) mask |= normal_codeset;
            }
        }
        if (rest.starts_with('@')) {
            modifier = rest.substr(1);
            mask |= with_modifier;
        }
        std::string file(category_name);
        if (category_name == "LC_MESSAGES") file += "/SYS_LC_MESSAGES";
        for (int form = mask; form >= 0; --form) {
            if ((form & ~mask) != 0 || ((form & with_codeset) && (form & normal_codeset))) continue;
            std::string spelled(language);
            if (form & with_territory) (spelled += '_') += territory;
            if (form & with_codeset) (spelled += '.') += codeset;
            if (form & normal_codeset) (spelled += '.') += normal;
            if (form & with_modifier) (spelled += '@') += modifier;
            for (const std::string& folder : folders) {
                std::string directory = folder + "/" + spelled;
                if (category != 0 && !files_.read(directory + "/" + file, 0, 4)) continue;
                std::string ctype = directory + "/LC_CTYPE";
                std::optional<std::string> found = codeset_in(ctype, 0, static_cast<std::size_t>(-1) / 2);
                if (!found) continue;
                // The locale must be in the character set its name asks for.
                if (!codeset.empty() && !same_codeset(codeset, *found)) return std::nullopt;
                return found;
            }
        }
        return std::nullopt;
    }

    static bool same_codeset(std::string_view asked, std::string_view found) {
        if (normalised_codeset(asked) == normalised_codeset(found)) return true;
        HostCharset charset = charset_named(asked);
        return charset != HostCharset::other && charset == charset_named(found);
    }

    struct ArchiveEntry {
        std::string name;
        std::uint32_t record;
    };

    char* const* environment_;
    LocaleFiles& files_;
    std::vector<std::string> folders_;
    bool archive_read_ = false;
    std::vector<ArchiveEntry> archive_;
};

class HostLocaleFiles final : public LocaleFiles {
public:
    std::optional<std::string> read(const std::string& path, std::size_t offset, std::size_t size) override {
        long fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        std::string bytes;
        std::optional<std::string> result;
        // A file's size bounds what a read can give; the locale files are small
        // but for the archive, of which only parts are read.
        struct stat info;
        if (sys::file_status(static_cast<int>(fd), info) == 0 && S_ISREG(info.st_mode)) {
            std::size_t length = static_cast<std::size_t>(info.st_size);
            std::size_t wanted = offset >= length ? 0 : std::min(size, length - offset);
            bytes.resize(wanted);
            std::size_t done = 0;
            while (done < wanted) {
                long got = sys::again([&] {
                    return sys::read_at(static_cast<int>(fd), bytes.data() + done, wanted - done,
                                        static_cast<long>(offset + done));
                });
                if (got <= 0) break;
                done += static_cast<std::size_t>(got);
            }
            if (done == wanted) result = std::move(bytes);
        }
        sys::close(static_cast<int>(fd));
        return result;
    }
};

}  // namespace

LocaleFiles& host_locale_files() {
    static HostLocaleFiles files;
    return files;
}

std::string locale_codeset(char* const* environment, LocaleFiles& files) {
    return Lookup(environment, files).codeset();
}

}  // namespace tw::platform::posix
