#include "platform/dos/component.hpp"

#include "platform/dos/ascii.hpp"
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

ComponentCheck append_dos_component(std::string_view cp437_component, std::string& path) {
    if (!cp437_component.empty() && cp437_component.front() == '.') return {NameRule::leading_dot, '.'};
    // 8 + "." + 3: the form is made here and appended once whole.
    char form[12];
    std::size_t length = 0;
    bool in_extension = false;
    // The extension began at a ninth character rather than at a dot.
    bool extension_by_length = false;
    int base = 0;
    int extension = 0;
    for (char c : cp437_component) {
        if (is_refused(static_cast<unsigned char>(c))) return {NameRule::refused_character, c};
        if (c == '.') {
            if (in_extension) return {extension_by_length ? NameRule::base_too_long : NameRule::second_dot, c};
            in_extension = true;
            form[length++] = '.';
            continue;
        }
        c = ascii_upper(c);
        if (!in_extension) {
            if (base < 8) {
                form[length++] = c;
                ++base;
                continue;
            }
            in_extension = true;
            extension_by_length = true;
            form[length++] = '.';
        }
        if (extension < 3) {
            form[length++] = c;
            ++extension;
        }
    }
    path.append(form, length);
    return {};
}

DosComponent checked_dos_component(std::string_view cp437_component) {
    DosComponent result;
    ComponentCheck check = append_dos_component(cp437_component, result.form);
    result.broken = check.broken;
    result.character = check.character;
    return result;
}

std::optional<std::string> dos_component(std::string_view cp437_component) {
    DosComponent checked = checked_dos_component(cp437_component);
    if (checked.broken != NameRule::kept) return std::nullopt;
    return std::move(checked.form);
}

std::optional<std::string> dos_form_of_host_name(std::string_view host_name) {
    if (host_name.empty()) return std::nullopt;
    // ASCII reads the same in both character sets.
    std::optional<std::string> converted;
    std::string_view cp437 = host_name;
    if (!is_ascii(host_name)) {
        converted = to_cp437(host_name);
        if (!converted) return std::nullopt;
        cp437 = *converted;
    }
    std::optional<std::string> form(std::in_place);
    if (append_dos_component(cp437, *form).broken != NameRule::kept) return std::nullopt;
    if (form->size() > 1 && form->back() == '.') form->pop_back();
    return form;
}

DosDevice dos_device_named(std::string_view cp437_component) {
    std::string_view typed = cp437_component.substr(0, cp437_component.find('.'));
    // The longest device name has six letters; a longer base names none.
    if (typed.size() < 3 || typed.size() > 6) return DosDevice::none;
    char upper[6];
    for (std::size_t i = 0; i < typed.size(); ++i) upper[i] = ascii_upper(typed[i]);
    std::string_view base(upper, typed.size());
    using namespace std::literals;
    if (base == "NUL"sv) return DosDevice::null;
    if (base == "CON"sv) return DosDevice::console;
    if (base == "PRN"sv || base == "LPT1"sv || base == "LPT2"sv || base == "LPT3"sv) return DosDevice::printer;
    if (base == "AUX"sv || base == "COM1"sv || base == "COM2"sv || base == "COM3"sv || base == "COM4"sv)
        return DosDevice::serial;
    if (base == "CLOCK$"sv) return DosDevice::clock;
    return DosDevice::none;
}

}  // namespace tw::platform
