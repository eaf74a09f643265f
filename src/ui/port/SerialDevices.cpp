/*
 * Builds a device's label from whatever USB details are known, and orders device names so that
 * trailing numbers compare by value; neither function keeps state.
 */
#include "ui/port/SerialDevices.h"

#include <cstddef>
#include <string_view>
#include <tuple>

std::string SerialDeviceLabel(const std::string &shortName, const std::string &product, const std::string &maker,
                              const std::string &serialNumber)
{
    std::string details;
    const auto add = [&details](const std::string &part) {
        if (part.empty())
            return;
        if (!details.empty())
            details += ", ";
        details += part;
    };
    add(product);
    // Many adapters name their maker in the product too.
    if (product.find(maker) == std::string::npos)
        add(maker);
    if (!serialNumber.empty())
        add("serial " + serialNumber);
    return details.empty() ? shortName : shortName + " (" + details + ")";
}

bool SerialNameLess(const std::string &a, const std::string &b)
{
    const auto split = [](const std::string &name) {
        std::size_t digits = name.size();
        while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
            --digits;
        const std::string_view number = std::string_view(name).substr(digits);
        const std::size_t first = number.find_first_not_of('0');
        const std::string_view value = first == std::string_view::npos ? std::string_view{} : number.substr(first);
        // Tuples compare left to right: once leading zeros are gone, fewer digits means a smaller
        // number, so nothing is converted and nothing can overflow. COM2 gives (COM, 1, 2, 1) and
        // COM10 gives (COM, 2, 10, 2), so COM2 comes first; COM02 differs from COM2 only in the
        // last field, and follows it.
        return std::make_tuple(std::string_view(name).substr(0, digits), value.size(), value, number.size());
    };
    return split(a) < split(b);
}
