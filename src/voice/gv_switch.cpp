#include "voice/gv_switch.h"

#include "voice/file_bytes.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tts {
namespace {

constexpr std::size_t gv_off_leaf = 1;

} // namespace

GvSwitch::GvSwitch(TreeSection section) : section_(std::move(section)) {}

GvSwitch GvSwitch::load(const std::string& path)
{
    return parse(read_voice_file(path), path);
}

GvSwitch GvSwitch::parse(std::string_view text, std::string_view source)
{
    // The file was read with stdio in 1.0x, where the last token keeps its last byte.
    TreeSection section = parse_tree_section(with_final_line_feed(std::string(text)), source);
    if (section.trees.empty())
        throw std::runtime_error(std::string(source) + ": no decision tree in the switch file");
    // A label that no header selects would have no verdict.
    if (std::none_of(section.trees.begin(), section.trees.end(),
                     [](const DecisionTree& tree) { return tree.selects_every_label(); }))
        throw std::runtime_error(std::string(source) + ": no switch tree applies to every label");
    return GvSwitch(std::move(section));
}

bool GvSwitch::gv_on(std::string_view label) const
{
    const auto tree = std::find_if(section_.trees.begin(), section_.trees.end(),
                                   [&](const DecisionTree& candidate) { return candidate.selects(label); });
    return tree->leaf_index(label, section_.questions) != gv_off_leaf;
}

} // namespace tts
