// The remedies of the hints in the words of sh, whose quoting every POSIX shell
// shares.

#include "platform/remedies.hpp"

#include <sys/stat.h>

#include "platform/charset.hpp"
#include "platform/posix/sys.hpp"

namespace tw::platform::remedies {

namespace {

constexpr std::string_view program = "tabwende";

// What sh takes as it is in a word: no blank, quote, "$", glob, "~" or operator.
bool plain_in_sh(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return static_cast<unsigned char>(c) >= 0x80 || std::string_view("_./-+,:@%=").find(c) != std::string_view::npos;
}

}  // namespace

std::string quoted(std::string_view name) {
    std::string word;
    // A name that begins with "-" would be taken for an option.
    if (name.starts_with('-')) word = "./";
    bool plain = !name.empty();
    for (char c : name) plain = plain && plain_in_sh(c);
    if (plain) return word.append(name);
    word += '\'';
    for (char c : name) {
        if (c == '\'') word += "'\\''";
        else word += c;
    }
    word += '\'';
    return word;
}

bool looks_like_option(std::string_view word) { return word.starts_with('-'); }

std::optional<std::string> reach_by_dos_name(std::string_view typed) {
    // A link to a name that reaches no file would dangle.
    std::optional<std::string> host_name = from_cp437(typed);
    struct stat status;
    if (!host_name || sys::status(host_name->c_str(), status) != 0 || S_ISDIR(status.st_mode))
        return std::nullopt;
    return "unter einem DOS-Namen verlinken und drehen: ln -s " + quoted(typed) + " tabelle.csv && " +
           std::string(program) + " tabelle.csv";
}

std::string reach_unspelled(std::string_view) {
    return "die Datei umbenennen oder unter einem DOS-Namen verlinken (ln -s)";
}

std::string convert(std::string_view table, std::string_view converted, Conversion conversion) {
    // GNU sed, which Debian's base system has, reads \r and \t in its scripts.
    std::string script;
    auto add = [&](std::string_view step) {
        if (!script.empty()) script += "; ";
        script += step;
    };
    if (conversion.separator == ',') add("s/,/;/g");
    if (conversion.separator == '\t') add("s/\\t/;/g");
    if (conversion.line_ends) add("s/$/\\r/");
    if (conversion.drop_last_line) add("$d");
    return "sed '" + script + "' " + quoted(table) + " > " + quoted(converted) + " && " + std::string(program) +
           " " + quoted(converted);
}

std::string split(std::string_view table, std::uint32_t lines) {
    return "split -l " + std::to_string(lines) + " " + quoted(table) + " teil";
}

std::string show(std::string_view result, Encoding encoding) {
    // iconv without -t writes the locale's character set, whatever it is.
    return std::string(encoding == Encoding::utf8 ? "iconv -f utf-8 " : "iconv -f cp1252 ") + quoted(result);
}

std::string_view code_page_437_view() { return "iconv -f cp437"; }

}  // namespace tw::platform::remedies
