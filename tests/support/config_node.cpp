/*
 * Parses INFO text from a string with Boost's reader, which throws on malformed text.
 */
#include "support/config_node.h"

#include <boost/property_tree/info_parser.hpp>

#include <sstream>

namespace tts::test {

ConfigTree config_node(const std::string& info)
{
    std::istringstream input(info);
    ConfigTree tree;
    boost::property_tree::read_info(input, tree);
    return tree;
}

} // namespace tts::test
