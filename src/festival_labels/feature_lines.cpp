#include "festival_labels/feature_lines.h"

#include "festival_labels/feature_text.h"

#include <functional>
#include <map>
#include <stdexcept>

namespace tts {
namespace {

constexpr char value_separator = ' ';
constexpr std::string_view not_a_number_message = "a feature that takes an offset is not a number: ";

} // namespace

std::size_t FeatureLines::ValueKeyHash::operator()(const ValueKey& key) const noexcept
{
    return std::hash<const EST_Item*>()(key.item) * 31 + key.reading;
}

FeatureLines::FeatureLines(const std::vector<std::string>& names, const std::vector<FeatureOffset>& offsets)
{
    const FeaturePath::NativeLookup natives = [this](std::string_view name) { return hts_.native(name); };
    std::map<std::string, std::size_t> readings;
    columns_.reserve(names.size());
    for (const std::string& name : names) {
        FeaturePath path(name, natives);
        const std::size_t reading = readings.try_emplace(path.key(), readings.size()).first->second;
        std::optional<double> offset;
        for (const FeatureOffset& entry : offsets)
            if (entry.name == name) {
                offset = entry.offset;
                break;
            }
        columns_.push_back({std::move(path), reading, offset});
    }
}

const std::string& FeatureLines::text(const Column& column, EST_Item* segment)
{
    static const std::string missing_text = feature_text(FeaturePath::missing());
    EST_Item* const item = column.path.target(segment);
    if (item == nullptr)
        return missing_text;
    const auto [entry, added] = texts_.try_emplace({item, column.reading});
    if (added)
        entry->second = feature_text(column.path.read(item));
    return entry->second;
}

std::string FeatureLines::line(EST_Item* segment)
{
    std::string line;
    for (const Column& column : columns_) {
        if (&column != &columns_.front())
            line += value_separator;
        if (!column.offset) {
            line += text(column, segment);
            continue;
        }
        const EST_Val value = column.path.value(segment);
        const std::optional<double> number = feature_number(value);
        if (!number)
            throw std::invalid_argument(std::string(not_a_number_message) + feature_text(value));
        line += std::to_string(static_cast<int>(*column.offset + *number));
    }
    return line;
}

} // namespace tts
