/*
 * Bridges the untyped operations of BaseMapping to the typed overloads that a concrete mapping
 * implements. Each untyped call fetches the vectors from the linked states, positions for apply,
 * velocities for applyJ and forces for applyJT, and passes them on. The first two write to the
 * output states, while applyJT writes to the input states. Mapping has one link per side, which
 * init can fill from the scene graph, so init comes before the first call when links are left out;
 * MultiMapping works on lists of links.
 */
#pragma once

#include "sofa/core/BaseMapping.h"
#include "sofa/core/behavior/MechanicalState.h"
#include "sofa/core/objectmodel/Link.h"
#include "sofa/helper/logging/Messaging.h"
#include "sofa/simulation/Node.h"

namespace sofa {
namespace core {

/// Mapping from one state of type In to one state of type Out. Without "input" it maps the
/// state of the parent node; without "output", the state of its own node.
template <class TIn, class TOut>
class Mapping : public BaseMapping
{
public:
    SOFA_ABSTRACT_CLASS(SOFA_TEMPLATE2(Mapping, TIn, TOut), BaseMapping)
    typedef TIn In;
    typedef TOut Out;
    typedef behavior::MechanicalState<In> FromState;
    typedef behavior::MechanicalState<Out> ToState;
    typedef Data<typename In::VecCoord> InDataVecCoord;
    typedef Data<typename In::VecDeriv> InDataVecDeriv;
    typedef Data<typename Out::VecCoord> OutDataVecCoord;
    typedef Data<typename Out::VecDeriv> OutDataVecDeriv;

    Mapping(FromState* from = nullptr, ToState* to = nullptr)
        : fromModel(this, "input", "Input object to map"), toModel(this, "output", "Output object to map")
    {
        // A null pointer leaves the link untouched, so that init can still look for a state.
        if (from)
            fromModel.set(from);
        if (to)
            toModel.set(to);
    }

    virtual void apply(const MechanicalParams* mparams, OutDataVecCoord& out, const InDataVecCoord& in) = 0;
    virtual void applyJ(const MechanicalParams* mparams, OutDataVecDeriv& out, const InDataVecDeriv& in) = 0;
    // Here `out` is the vector of the input state: the names follow what is written, not the
    // direction of the mapping. Implementations add to it instead of overwriting, since it may
    // already hold other forces of the parent.
    virtual void applyJT(const MechanicalParams* mparams, InDataVecDeriv& out, const OutDataVecDeriv& in) = 0;

    // A derived class that declares its typed apply hides this overload for calls on the derived
    // type; calls through BaseMapping still reach it. The same goes for applyJ and applyJT.
    void apply(const MechanicalParams* mparams) override
    {
        // With a state missing the call does nothing and reports nothing, as init has already
        // given the error.
        if (ready())
            apply(mparams, *toModel->write(VecCoordId::position), *fromModel->read(VecCoordId::position));
    }
    void applyJ(const MechanicalParams* mparams) override
    {
        if (ready())
            applyJ(mparams, *toModel->write(VecDerivId::velocity), *fromModel->read(VecDerivId::velocity));
    }
    void applyJT(const MechanicalParams* mparams) override
    {
        if (ready())
            applyJT(mparams, *fromModel->write(VecDerivId::force), *toModel->read(VecDerivId::force));
    }

    void init() override
    {
        Inherit1::init();
        // Null when the context is not a simulation node; then only links that were given
        // explicitly can be used.
        auto* node = dynamic_cast<simulation::Node*>(this->getContext());
        // At a node without a parent there is nowhere to look, so the input has to be given.
        if (!fromModel.isSet() && node && node->getParent())
            if (auto* s = node->getParent()->template get<FromState>())
                fromModel.set(s);
        if (!toModel.isSet() && node)
            if (auto* s = node->template get<ToState>())
                toModel.set(s);
        if (!ready())
            msg_error(this) << "input or output state missing";
    }

    FromState* getFromModel() const { return fromModel.get(); }
    ToState* getToModel() const { return toModel.get(); }
    // The list has one element even when the link is unresolved, and that element is then null, so
    // callers have to check it. MultiMapping leaves such links out instead.
    std::vector<behavior::BaseMechanicalState*> getMechFrom() const override { return {fromModel.get()}; }
    std::vector<behavior::BaseMechanicalState*> getMechTo() const override { return {toModel.get()}; }

    objectmodel::SingleLink<FromState> fromModel;
    objectmodel::SingleLink<ToState> toModel;

protected:
    bool ready() const { return fromModel.get() && toModel.get(); }
};

/// Mapping from several states of type In to several states of type Out ("input" and "output"
/// list them, in order).
template <class TIn, class TOut>
class MultiMapping : public BaseMapping
{
public:
    SOFA_ABSTRACT_CLASS(SOFA_TEMPLATE2(MultiMapping, TIn, TOut), BaseMapping)
    typedef TIn In;
    typedef TOut Out;
    typedef behavior::MechanicalState<In> FromState;
    typedef behavior::MechanicalState<Out> ToState;
    typedef Data<typename In::VecCoord> InDataVecCoord;
    typedef Data<typename In::VecDeriv> InDataVecDeriv;
    typedef Data<typename Out::VecCoord> OutDataVecCoord;
    typedef Data<typename Out::VecDeriv> OutDataVecDeriv;

    // This class does no lookup in the scene graph, so the states come from the links alone.
    MultiMapping() : fromModels(this, "input", "Input Object(s)"), toModels(this, "output", "Output Object(s)") {}

    virtual void apply(const MechanicalParams* mparams, const helper::vector<OutDataVecCoord*>& out,
                       const helper::vector<const InDataVecCoord*>& in) = 0;
    virtual void applyJ(const MechanicalParams* mparams, const helper::vector<OutDataVecDeriv*>& out,
                        const helper::vector<const InDataVecDeriv*>& in) = 0;
    virtual void applyJT(const MechanicalParams* mparams, const helper::vector<InDataVecDeriv*>& out,
                         const helper::vector<const OutDataVecDeriv*>& in) = 0;

    void apply(const MechanicalParams* mparams) override
    {
        // There is no readiness check as in Mapping: when nothing resolves, the typed overload is
        // called with empty lists and has to cope with them.
        apply(mparams, writeAll(getTo(), VecCoordId::position), readAll(getFrom(), VecCoordId::position));
    }
    void applyJ(const MechanicalParams* mparams) override
    {
        applyJ(mparams, writeAll(getTo(), VecDerivId::velocity), readAll(getFrom(), VecDerivId::velocity));
    }
    void applyJT(const MechanicalParams* mparams) override
    {
        // The roles swap here, with the input states written and the output states read.
        applyJT(mparams, writeAll(getFrom(), VecDerivId::force), readAll(getTo(), VecDerivId::force));
    }

    /// The resolved input states (unresolved links are left out).
    /// The vector `id` of each state, for writing or for reading.
    template <class State, class Id>
    static auto writeAll(const std::vector<State*>& states, Id id)
    {
        // The element type follows the overload of write chosen by `id`, coordinates or
        // derivatives. Inside decltype front() is not evaluated, so an empty list is fine.
        helper::vector<decltype(states.front()->write(id))> r;
        for (State* s : states)
            r.push_back(s->write(id));
        return r;
    }
    template <class State, class Id>
    static auto readAll(const std::vector<State*>& states, Id id)
    {
        // The cast to const makes the deduced type match the call in the loop, which goes through
        // a const pointer.
        helper::vector<decltype(static_cast<const State*>(states.front())->read(id))> r;
        for (const State* s : states)
            r.push_back(s->read(id));
        return r;
    }

    std::vector<FromState*> getFrom() const { return resolved(fromModels); }
    std::vector<ToState*> getTo() const { return resolved(toModels); }
    std::vector<behavior::BaseMechanicalState*> getMechFrom() const override
    {
        // Copied one by one because a vector of derived pointers does not convert to a vector of
        // base pointers.
        std::vector<behavior::BaseMechanicalState*> r;
        for (auto* s : getFrom())
            r.push_back(s);
        return r;
    }
    std::vector<behavior::BaseMechanicalState*> getMechTo() const override
    {
        std::vector<behavior::BaseMechanicalState*> r;
        for (auto* s : getTo())
            r.push_back(s);
        return r;
    }

    objectmodel::MultiLink<FromState> fromModels;
    objectmodel::MultiLink<ToState> toModels;

private:
    template <class S>
    static std::vector<S*> resolved(const objectmodel::MultiLink<S>& l)
    {
        std::vector<S*> r;
        // Keeps link order but closes gaps: if the second of three inputs is unresolved, the third
        // arrives at index 1. Implementations therefore cannot take a list index for a link index.
        for (std::size_t i = 0; i < l.size(); ++i)
            if (S* s = l.get(i))
                r.push_back(s);
        return r;
    }
};

} // namespace core
} // namespace sofa
