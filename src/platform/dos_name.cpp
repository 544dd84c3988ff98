#include "platform/dos_name.hpp"

#include "platform/ascii.hpp"
#include "platform/charset.hpp"

namespace tw::platform {

namespace {

// Control characters, the eleven that DOS keeps for its own syntax, and the wildcards.
bool is_refused(unsigned char c) {
    if (c < 0x20) return true;
    switch (c) {
        case '"': case '+': case ',': case ':': case ';': case '<':
        case '=': case '>': case '[': case ']': case '|': case '*': case '?':
            return true;
        default:
            return false;
    }
}

}  // namespace

DosComponent checked_dos_component(std::string_view cp437_component) {
    DosComponent result;
    auto broken = [&result](NameRule rule, char character = 0) {
        result.form.clear();
        result.broken = rule;
        result.character = character;
        return result;
    };
    if (!cp437_component.empty() && cp437_component.front() == '.') return broken(NameRule::leading_dot, '.');
    std::string& out = result.form;
    bool in_extension = false;
    // The extension began at a ninth character rather than at a dot.
    bool extension_by_length = false;
    int base = 0;
    int extension = 0;
    for (char c : cp437_component) {
        if (is_refused(static_cast<unsigned char>(c))) return broken(NameRule::refused_character, c);
        if (c == '.') {
            if (in_extension) return broken(extension_by_length ? NameRule::base_too_long : NameRule::second_dot, c);
            in_extension = true;
            out += '.';
            continue;
        }
        c = ascii_upper(c);
        if (!in_extension) {
            if (base < 8) {
                out += c;
                ++base;
                continue;
            }
            in_extension = true;
            extension_by_length = true;
            out += '.';
        }
        if (extension < 3) {
            out += c;
            ++extension;
        }
    }
    return result;
}

std::optional<std::string> dos_component(std::string_view cp437_component) {
    DosComponent checked = checked_dos_component(cp437_component);
    if (checked.broken != NameRule::kept) return std::nullopt;
    return std::move(checked.form);
}

std::optional<std::string> dos_form_of_host_name(std::string_view host_name) {
    if (host_name.empty()) return std::nullopt;
    std::optional<std::string> cp437 = to_cp437(host_name);
    if (!cp437) return std::nullopt;
    std::optional<std::string> form = dos_component(*cp437);
    if (form && form->size() > 1 && form->back() == '.') form->pop_back();
    return form;
}

DosDevice dos_device_named(std::string_view cp437_component) {
    std::string_view base = cp437_component.substr(0, cp437_component.find('.'));
    auto is = [base](std::string_view name) {
        if (base.size() != name.size()) return false;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (ascii_upper(base[i]) != name[i]) return false;
        return true;
    };
    if (is("NUL")) return DosDevice::null;
    if (is("CON")) return DosDevice::console;
    if (is("PRN") || is("LPT1") || is("LPT2") || is("LPT3")) return DosDevice::printer;
    if (is("AUX") || is("COM1") || is("COM2") || is("COM3") || is("COM4")) return DosDevice::serial;
    if (is("CLOCK$")) return DosDevice::clock;
    return DosDevice::none;
}

}  // namespace tw::platform
