#pragma once

#include "sofa/core/objectmodel/Base.h"
#include "sofa/core/objectmodel/BaseObjectDescription.h"

#include <memory>
#include <string>
#include <vector>

namespace sofa {
namespace helper {

/// A variable number of Data of one type owned by a component, named `name` + "1", "2", ...
/// (e.g. "input1", "input2"); the component decides how many with `resize`.
template <class T>
class vectorData
{
public:
    typedef core::objectmodel::Data<T> DataT;

    vectorData(core::objectmodel::Base* owner, const std::string& name, const std::string& help,
               const T& defaultValue = T())
        : m_owner(owner), m_name(name), m_help(help), m_default(defaultValue)
    {
    }
    vectorData(const vectorData&) = delete;
    ~vectorData() { resize(0); }

    std::size_t size() const { return m_data.size(); }
    DataT* operator[](std::size_t i) const { return m_data[i].get(); }
    auto begin() const { return m_data.begin(); }
    auto end() const { return m_data.end(); }

    /// Creates or removes Data at the end; existing ones keep their values and links.
    void resize(std::size_t n)
    {
        while (m_data.size() > n) {
            if (m_owner)
                m_owner->removeData(m_data.back().get());
            m_data.pop_back();
        }
        while (m_data.size() < n) {
            auto d = std::make_unique<DataT>(m_default, m_help);
            d->setName(m_name + std::to_string(m_data.size() + 1));
            if (m_owner)
                m_owner->addData(d.get(), d->getName());
            d->unset();
            m_data.push_back(std::move(d));
        }
    }

    /// Reads the size Data from the description first, so that the attributes of the created Data
    /// are found when the description is parsed.
    template <class SizeData>
    void parseSizeData(core::objectmodel::BaseObjectDescription* arg, SizeData& sizeData)
    {
        if (arg && arg->hasAttribute(sizeData.getName()))
            sizeData.read(arg->getAttribute(sizeData.getName()));
        resize(std::size_t(sizeData.getValue()));
    }

private:
    core::objectmodel::Base* m_owner;
    std::string m_name;
    std::string m_help;
    T m_default;
    std::vector<std::unique_ptr<DataT>> m_data;
};

} // namespace helper
} // namespace sofa
