// Any bytes as a DOS name: the rules either refuse the name with their error or give a
// full path that keeps every rule.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/dos/names.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool forbidden(unsigned char byte) {
    return byte < 0x20 || std::string_view("\"+,:;<=>[]|*?").find(static_cast<char>(byte)) != std::string_view::npos;
}

void check_path(std::string_view path) {
    require(path.size() >= 3 && path.size() <= 128);
    // The drive is any byte: only a relative name asks DOS about it.
    require(path[1] == ':' && (path[2] == '\\' || path[2] == '/'));
    std::string_view rest = path.substr(3);
    while (!rest.empty()) {
        std::size_t end = rest.find_first_of("\\/");
        std::string_view component = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        std::size_t dot = component.find('.');
        require(dot != 0 || component.empty());
        std::string_view base = component.substr(0, dot);
        require(base.size() <= 8);
        if (dot != std::string_view::npos) {
            std::string_view extension = component.substr(dot + 1);
            require(extension.size() <= 3 && extension.find('.') == std::string_view::npos);
        }
        for (unsigned char byte : component) {
            require(!forbidden(byte));
            require(!(byte >= 'a' && byte <= 'z'));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> name(data, size);
    tw::platform::NameResult result = tw::platform::normalise_name(name, 'C', "DATEN\\TABELLEN");
    if (result.ok())
        check_path(result.path);
    else
        require(result.error != tw::platform::NameError::none);
    tw::platform::named_device(name);
    return 0;
}
