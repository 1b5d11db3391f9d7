#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace engine
{

// Where a child stands among its parent's children that pass the test (the object lists keep
// their objects in that order).
template <typename Predicate>
int indexAmongMatchingChildren (const juce::ValueTree& parent, const juce::ValueTree& child, Predicate&& matches)
{
    int index = 0;

    for (const auto& c : parent)
    {
        if (c == child)
            return index;

        if (matches (c))
            ++index;
    }

    return -1;
}

struct TreeOrderComparator
{
    const juce::ValueTree& parent;

    template <typename ObjectType>
    int compareElements (ObjectType* a, ObjectType* b) const
    {
        return parent.indexOf (a->state) - parent.indexOf (b->state);
    }
};

// Reorders an array of state-bound objects to follow the order of their trees in the parent.
template <typename ArrayType>
void sortObjectsByTreeOrder (ArrayType& objects, const juce::ValueTree& parent)
{
    TreeOrderComparator comparator { parent };
    objects.sort (comparator, true);
}

} // namespace engine
