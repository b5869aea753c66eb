/*
 * Appends names to one block and records where each ends, so a name starts at the previous end.
 */
#include "platform/sys/name_list.h"

#include <stdexcept>

NameList::NameList(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        push_back(name);
}

std::string_view NameList::at(std::size_t index) const {
    if (index >= size())
        throw std::out_of_range("name index out of range");
    return (*this)[index];
}

void NameList::push_back(std::string_view name) {
    bytes_.append(name);
    // After "ab" and "cde", ends_ holds 2 and 5; an empty name repeats the last end.
    ends_.push_back(bytes_.size());
}

void NameList::reserve(std::size_t names, std::size_t bytes) {
    ends_.reserve(ends_.size() + names);
    bytes_.reserve(bytes_.size() + bytes);
}
