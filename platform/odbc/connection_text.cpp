#include "platform/odbc/connection_text.h"

#include <strings.h>

namespace platform::odbc {

std::optional<std::string> ConnectionTextValue(std::string_view text, std::string_view key) {
    std::optional<std::string> found;
    size_t i = 0;
    while (i < text.size()) {
        const size_t equals = text.find_first_of("=;", i);
        if (equals == std::string_view::npos) break;
        if (text[equals] == ';') {  // a key without a value
            i = equals + 1;
            continue;
        }
        std::string_view name = text.substr(i, equals - i);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        std::string value;
        size_t j = equals + 1;
        if (j < text.size() && text[j] == '{') {
            for (++j; j < text.size(); ++j) {
                if (text[j] == '}') {
                    if (j + 1 < text.size() && text[j + 1] == '}') {
                        value += '}';
                        ++j;
                        continue;
                    }
                    ++j;
                    break;
                }
                value += text[j];
            }
            const size_t end = text.find(';', j);
            i = end == std::string_view::npos ? text.size() : end + 1;
        } else {
            const size_t end = text.find(';', j);
            value.assign(text.substr(j, (end == std::string_view::npos ? text.size() : end) - j));
            i = end == std::string_view::npos ? text.size() : end + 1;
        }
        if (name.size() == key.size() && strncasecmp(name.data(), key.data(), key.size()) == 0) {
            found = std::move(value);
        }
    }
    return found;
}

}  // namespace platform::odbc
