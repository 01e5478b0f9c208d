/*
 * Keeps a list of option names and the index of the selected one. Selection by text ends in
 * selection by index, which does the range check, and the stream operators write and read the
 * selected name.
 */
#include "sofa/helper/OptionsGroup.h"

#include <cstdlib>
#include <istream>
#include <ostream>

namespace sofa {
namespace helper {

OptionsGroup::OptionsGroup(std::initializer_list<std::string> names) : m_items(names)
{
}

OptionsGroup::OptionsGroup(const std::vector<std::string>& names) : m_items(names)
{
}

void OptionsGroup::setNames(const std::vector<std::string>& names)
{
    m_items = names;
    // The index is kept, not the name, so the selection may now stand for a different option.
    if (m_selected >= m_items.size())
        m_selected = 0;
}

bool OptionsGroup::setSelectedItem(unsigned int id)
{
    if (id >= m_items.size())
        return false;
    m_selected = id;
    return true;
}

bool OptionsGroup::setSelectedItem(const std::string& name)
{
    // Names win over numbers: an option called "2" is chosen by name before "2" is read as an
    // index. With three options "2" picks the last.
    const int i = isInOptionsList(name);
    if (i >= 0)
        return setSelectedItem(unsigned(i));
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
        return setSelectedItem(unsigned(std::strtoul(name.c_str(), nullptr, 10)));
    return false;
}

int OptionsGroup::isInOptionsList(const std::string& name) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] == name)
            return int(i);
    return -1;
}

std::string OptionsGroup::getSelectedItem() const
{
    return m_selected < m_items.size() ? m_items[m_selected] : std::string();
}

std::ostream& operator<<(std::ostream& os, const OptionsGroup& g)
{
    return os << g.getSelectedItem();
}

std::istream& operator>>(std::istream& is, OptionsGroup& g)
{
    std::string w;
    if (is >> w && !g.setSelectedItem(w))
        is.setstate(std::ios::failbit);
    return is;
}

} // namespace helper
} // namespace sofa
