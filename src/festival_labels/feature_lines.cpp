/*
 * Makes each line in two passes over a tree of path steps. The constructor merges the steps of all
 * feature paths into nodes_; line() first follows each node from the segment, filling reached_,
 * and then joins the columns' texts. text() reuses a column's last text while its path reaches the
 * same item, so an item's values must not change between calls.
 */
#include "festival_labels/feature_lines.h"

#include "festival_labels/feature_text.h"

#include <stdexcept>

namespace tts {
namespace {

constexpr char value_separator = ' ';
constexpr std::string_view not_a_number_message = "a feature that takes an offset is not a number: ";

} // namespace

FeatureLines::FeatureLines(const std::vector<std::string>& names, const std::vector<FeatureOffset>& offsets)
{
    const FeaturePath::NativeLookup natives = [this](std::string_view name) { return hts_.native(name); };
    columns_.reserve(names.size());
    for (const std::string& name : names) {
        std::optional<double> offset;
        for (const FeatureOffset& entry : offsets)
            if (entry.name == name) {
                offset = entry.offset;
                break;
            }
        FeaturePath path(name, natives);
        std::size_t node = no_node;
        for (const FeaturePath::Step& step : path.steps())
            node = node_after(node, step);
        columns_.push_back({std::move(path), offset, node, false, nullptr, {}});
    }
    reached_.resize(nodes_.size());
}

// Two paths that share their first two steps and differ in the third make four nodes, not six. New
// nodes go at the end, which gives a parent a lower index than its children, the order line()
// relies on.
std::size_t FeatureLines::node_after(std::size_t parent, const FeaturePath::Step& step)
{
    for (std::size_t node = 0; node < nodes_.size(); ++node)
        if (nodes_[node].parent == parent && nodes_[node].step == step)
            return node;
    nodes_.push_back({parent, step});
    return nodes_.size() - 1;
}

EST_Item* FeatureLines::target(const Column& column, EST_Item* segment) const
{
    return column.node == no_node ? segment : reached_[column.node];
}

const std::string& FeatureLines::text(Column& column, EST_Item* segment) const
{
    EST_Item* const item = target(column, segment);
    // The flag tells a column never read from one whose path last reached nothing, as last_item is
    // null in both cases.
    if (column.read_once && item == column.last_item)
        return column.last_text;
    const EST_Val value = item == nullptr ? FeaturePath::missing() : column.path.read(item);
    if (column.offset) {
        const std::optional<double> number = feature_number(value);
        if (!number)
            throw std::invalid_argument(std::string(not_a_number_message) + feature_text(value));
        // The cast cuts the fraction off toward zero: an offset of 1 and a value of 2.7 give "3".
        column.last_text = std::to_string(static_cast<int>(*column.offset + *number));
    } else {
        column.last_text = feature_text(value);
    }
    column.read_once = true;
    column.last_item = item;
    return column.last_text;
}

std::string FeatureLines::line(EST_Item* segment)
{
    // A node comes after its parent.
    for (std::size_t node = 0; node < nodes_.size(); ++node) {
        EST_Item* const from = nodes_[node].parent == no_node ? segment : reached_[nodes_[node].parent];
        reached_[node] = from == nullptr ? nullptr : FeaturePath::follow(nodes_[node].step, from);
    }
    std::string line;
    line.reserve(line_length_);
    for (Column& column : columns_) {
        if (&column != &columns_.front())
            line += value_separator;
        line += text(column, segment);
    }
    line_length_ = line.size();
    return line;
}

} // namespace tts
