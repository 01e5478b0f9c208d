#pragma once

#include <initializer_list>
#include <iosfwd>
#include <string>
#include <vector>

namespace sofa {
namespace helper {

/// A choice among named items; its text form is the selected item's name.
class OptionsGroup
{
public:
    OptionsGroup() = default;
    OptionsGroup(std::initializer_list<std::string> names);
    explicit OptionsGroup(const std::vector<std::string>& names);

    void setNames(const std::vector<std::string>& names);
    std::size_t size() const { return m_items.size(); }
    const std::string& operator[](std::size_t i) const { return m_items[i]; }

    /// Selects by index; an index out of range is ignored and returns false.
    bool setSelectedItem(unsigned int id);
    /// Selects by name, or by index when the text is a number; unknown texts return false.
    bool setSelectedItem(const std::string& name);
    /// Index of `name`, or -1.
    int isInOptionsList(const std::string& name) const;

    unsigned int getSelectedId() const { return m_selected; }
    std::string getSelectedItem() const;

    bool operator==(const OptionsGroup& o) const { return m_items == o.m_items && m_selected == o.m_selected; }

private:
    std::vector<std::string> m_items;
    unsigned int m_selected = 0;
};

std::ostream& operator<<(std::ostream& os, const OptionsGroup& g);
/// Reads one word: an item name or an index. An unknown word fails the stream and keeps the selection.
std::istream& operator>>(std::istream& is, OptionsGroup& g);

} // namespace helper
} // namespace sofa
