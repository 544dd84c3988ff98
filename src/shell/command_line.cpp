#include "shell/command_line.hpp"

#include "platform/dos/ascii.hpp"

namespace tw::shell {

namespace {

// The bytes that separate the parameters of a DOS command.
bool is_delimiter(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '='; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_command_word(char c) { return is_delimiter(c) || c == '/' || c == '>' || c == '<' || c == '+'; }
bool ends_target(char c) { return is_blank(c) || c == '>' || c == '<' || c == '|'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

CommandLine parse_command_line(std::string_view line) {
    CommandLine parsed;
    // The redirection is taken out wherever it stands; the last one counts.
    std::string rest;
    rest.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] != '>') {
            std::size_t end = line.find('>', i);
            if (end == std::string_view::npos) end = line.size();
            rest.append(line, i, end - i);
            i = end;
            continue;
        }
        Redirect mode = Redirect::replace;
        ++i;
        if (i < line.size() && line[i] == '>') {
            mode = Redirect::append;
            ++i;
        }
        while (i < line.size() && is_blank(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !ends_target(line[i])) ++i;
        if (i == start) {
            parsed.syntax_error = true;
            continue;
        }
        parsed.redirect = mode;
        parsed.target = std::string(line.substr(start, i - start));
        rest += ' ';
    }
    std::string_view text = trimmed(rest);
    std::size_t end = 0;
    while (end < text.size() && !ends_command_word(text[end])) ++end;
    parsed.command = std::string(text.substr(0, end));
    parsed.arguments = std::string(trimmed(text.substr(end)));
    return parsed;
}

CopyArguments parse_copy_arguments(std::string_view arguments) {
    CopyArguments parsed;
    std::size_t i = 0;
    while (i < arguments.size()) {
        if (is_delimiter(arguments[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        ++i;
        while (i < arguments.size() && !is_delimiter(arguments[i]) && arguments[i] != '/') ++i;
        std::string_view word = arguments.substr(start, i - start);
        if (word.front() != '/') {
            parsed.names.emplace_back(word);
            continue;
        }
        std::string name = platform::ascii_upper(word);
        bool known = name == "/B" || name == "/V" || name == "/Y" || name == "/-Y";
        if (!known && parsed.bad_switch.empty()) parsed.bad_switch = std::string(word);
    }
    return parsed;
}

Invocation parse_invocation(std::span<const std::string> words) {
    Invocation invocation;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.size() < 2 || word[0] != '/' || (word[1] != 'C' && word[1] != 'c')) continue;
        invocation.interactive = false;
        invocation.command = word.substr(2);
        for (std::size_t next = i + 1; next < words.size(); ++next) {
            if (!invocation.command.empty()) invocation.command += ' ';
            invocation.command += words[next];
        }
        break;
    }
    return invocation;
}

}  // namespace tw::shell
