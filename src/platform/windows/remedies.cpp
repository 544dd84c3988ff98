// The remedies of the hints in the words of cmd.exe: Windows' own short names, its
// COPY, and PowerShell, which every Windows has, where cmd.exe has no command.

#include "platform/remedies.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/dos/ascii.hpp"
#include "platform/dos/component.hpp"
#include "platform/windows/host_text.hpp"

namespace tw::platform::remedies {

namespace {

constexpr std::string_view program = "tabwende";

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A name inside a single-quoted PowerShell string.
std::string powershell_string(std::string_view name) {
    std::string text = "'";
    for (char c : name) text += c == '\'' ? std::string("''") : std::string(1, c);
    return text + "'";
}

// PowerShell, which every Windows has, with the OEM code page on both sides: it
// keeps every byte of the table as it is and writes each line with CR LF.
std::string powershell(std::string_view script) {
    return "powershell -NoProfile -Command \"" + std::string(script) + "\"";
}

std::string table_lines(std::string_view table) {
    return "Get-Content " + powershell_string(table) + " -Encoding Oem";
}

// The short form Windows keeps of a name, with a DOS name for every component;
// nothing where the volume keeps none or the name reaches nothing.
std::optional<std::string> short_form(const std::wstring& name) {
    DWORD size = GetShortPathNameW(name.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring shortened(size, L'\0');
    DWORD length = GetShortPathNameW(name.c_str(), shortened.data(), size);
    if (length == 0 || length >= size) return std::nullopt;
    shortened.resize(length);
    std::optional<std::string> form = windows::cp437_of_wide(shortened);
    if (!form) return std::nullopt;
    std::size_t start = form->size() >= 2 && (*form)[1] == ':' ? 2 : 0;
    while (start <= form->size()) {
        std::size_t end = start;
        while (end < form->size() && !is_separator((*form)[end])) ++end;
        std::string_view component(form->data() + start, end - start);
        if (!component.empty() && component != "." && component != ".." && !dos_component(component))
            return std::nullopt;
        start = end + 1;
    }
    return form;
}

std::string take_short_name(std::string_view form) {
    return "den kurzen Namen nehmen, den dir /x zeigt: " + std::string(program) + " " + quoted(form);
}

}  // namespace

// cmd.exe takes a word as it is unless it holds a blank or one of its operators;
// "/" begins a switch of its own commands, so a name goes with "\".
std::string quoted(std::string_view name) {
    std::string word;
    bool plain = !name.empty();
    for (char c : name) {
        word += c == '/' ? '\\' : c;
        if (std::string_view(" \t&|<>^(),;=!'").find(c) != std::string_view::npos) plain = false;
    }
    return plain ? word : "\"" + word + "\"";
}

bool looks_like_option(std::string_view word) { return word.starts_with('-') || word.starts_with('/'); }

std::optional<std::string> reach_by_dos_name(std::string_view typed) {
    std::wstring name = windows::wide_of_cp437(typed);
    // A short form that is the name again reaches nothing the name did not.
    std::optional<std::string> form = short_form(name);
    std::string spelled(typed);
    std::replace(spelled.begin(), spelled.end(), '/', '\\');
    if (form && !equal_without_case(*form, spelled)) return take_short_name(*form);
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return "unter einem DOS-Namen kopieren und drehen: copy " + quoted(typed) + " tabelle.csv && " +
           std::string(program) + " tabelle.csv";
}

std::string reach_unspelled(std::string_view typed) {
    // The "?" that stands for the character is a wildcard to Windows: the one file
    // it matches has a short name.
    std::size_t last = typed.find_last_of("\\/:");
    std::string_view directory = last == std::string_view::npos ? std::string_view() : typed.substr(0, last + 1);
    WIN32_FIND_DATAW found;
    HANDLE search = directory.find('?') == std::string_view::npos
                        ? FindFirstFileW(windows::wide_of_cp437(typed).c_str(), &found)
                        : INVALID_HANDLE_VALUE;
    if (search != INVALID_HANDLE_VALUE) {
        WIN32_FIND_DATAW another;
        bool alone = !FindNextFileW(search, &another);
        FindClose(search);
        std::optional<std::string> alternate = windows::cp437_of_wide(found.cAlternateFileName);
        std::optional<std::string> directory_form =
            directory.empty() ? std::optional<std::string>("") : short_form(windows::wide_of_cp437(directory));
        if (alone && alternate && !alternate->empty() && dos_component(*alternate) && directory_form)
            return take_short_name(*directory_form + *alternate);
    }
    return "den kurzen Namen nehmen, den dir /x zeigt, oder die Datei umbenennen (ren)";
}

std::string convert(std::string_view table, std::string_view converted, Conversion conversion) {
    std::string script = table_lines(table);
    if (conversion.separator == ',') script = "(" + script + ") -replace ',', ';'";
    if (conversion.separator == '\t') script = "(" + script + ") -replace '\\t', ';'";
    if (conversion.drop_last_line) script += " | Select-Object -SkipLast 1";
    script += " | Set-Content " + powershell_string(converted) + " -Encoding Oem";
    return powershell(script) + " && " + std::string(program) + " " + quoted(converted);
}

std::string split(std::string_view table, std::uint32_t lines) {
    std::string count = std::to_string(lines);
    return powershell("$l = " + table_lines(table) + "; for ($i = 0; $i -lt $l.Count; $i += " + count + ") { $l[$i..($i + " +
                      count + " - 1)] | Set-Content ('teil' + ($i / " + count + " + 1) + '.csv') -Encoding Oem }");
}

std::string show(std::string_view result, Encoding encoding) {
    if (encoding == Encoding::utf8) return powershell("Get-Content " + powershell_string(result) + " -Encoding UTF8");
    return powershell("[IO.File]::ReadAllText((Resolve-Path " + powershell_string(result) +
                      "), [Text.Encoding]::GetEncoding(1252))");
}

std::string_view code_page_437_view() { return "type"; }

}  // namespace tw::platform::remedies
