/*
 * Builds the shown form in one pass over the name, straight into the result's fixed buffer.
 */
#include "macdata/shown_name.h"

namespace macdata {

ShownName showName(std::span<const char> name) {
    constexpr char digits[] = "0123456789abcdef";
    ShownName shown;
    char* out = shown.text;
    for (std::size_t i = 0; i < name.size() && name[i] != '\0'; ++i) {
        // Where char is signed, a byte such as 0x8E is negative and would be escaped as below
        // 0x20.
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7F) {
            *out++ = '\\';
            *out++ = 'x';
            *out++ = digits[byte >> 4];
            *out++ = digits[byte & 0xF];
        } else if (byte == '\\') {
            *out++ = '\\';
            *out++ = '\\';
        } else {
            *out++ = name[i];
        }
    }
    *out = '\0';
    return shown;
}

}  // namespace macdata
