#pragma once

#include <cstddef>
#include <vector>

namespace sofa {
namespace helper {

/// Marks the degrees of freedom of a state that carry forces. When not activated, every entry
/// counts as marked.
class StateMask
{
public:
    void activate(bool a) { m_activated = a; }
    bool isActivated() const { return m_activated; }
    bool getEntry(std::size_t i) const { return !m_activated || (i < m_mask.size() && m_mask[i]); }
    void insertEntry(std::size_t i)
    {
        if (i >= m_mask.size())
            m_mask.resize(i + 1, false);
        m_mask[i] = true;
    }
    void assign(std::size_t n, bool v) { m_mask.assign(n, v); }
    void resize(std::size_t n) { m_mask.resize(n, false); }
    void clear() { m_mask.assign(m_mask.size(), false); }
    std::size_t size() const { return m_mask.size(); }

private:
    std::vector<bool> m_mask;
    bool m_activated = false;
};

} // namespace helper
} // namespace sofa
