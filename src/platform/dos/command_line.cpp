#include "platform/dos/command_line.hpp"

#include <algorithm>
#include <cstring>

namespace tw::platform {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_command_word(char c) { return is_parameter_delimiter(c) || c == '/' || c == '>' || c == '<' || c == '+'; }
bool ends_target(char c) { return is_blank(c) || c == '>' || c == '<' || c == '|'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

bool is_parameter_delimiter(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '='; }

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

CommandTail make_command_tail(std::span<const std::uint8_t> command) {
    CommandTail tail;
    if (command.empty()) {
        tail.bytes[0] = 0;
        tail.bytes[1] = '\r';
        tail.size = 2;
        return tail;
    }
    tail.bytes[0] = static_cast<std::uint8_t>(3 + command.size());
    tail.bytes[1] = '/';
    tail.bytes[2] = 'C';
    tail.bytes[3] = ' ';
    std::memcpy(&tail.bytes[4], command.data(), command.size());
    tail.bytes[4 + command.size()] = '\r';
    tail.size = 5 + command.size();
    return tail;
}

std::vector<std::string> tail_words(std::span<const std::uint8_t> tail) {
    std::vector<std::string> words;
    if (tail.empty() || tail[0] == 0) return words;
    std::size_t count = std::min<std::size_t>(tail[0], tail.size() - 1);
    std::string_view text(reinterpret_cast<const char*>(tail.data() + 1), count);
    if (text.size() >= 3 && (text.starts_with("/C ") || text.starts_with("/c "))) {
        words.emplace_back(text.substr(0, 2));
        words.emplace_back(text.substr(3));
    } else {
        words.emplace_back(text);
    }
    return words;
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

}  // namespace tw::platform
