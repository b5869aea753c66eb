#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Names held end to end in one block of bytes, each a view into it: a name costs its bytes and
// one offset, and no allocation of its own.
class NameList {
public:
    NameList() = default;
    NameList(std::initializer_list<std::string_view> names);

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t index) const {
        const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
        return std::string_view(bytes_).substr(begin, ends_[index] - begin);
    }
    // std::out_of_range for an index outside 0 .. size() - 1.
    std::string_view at(std::size_t index) const;

    void push_back(std::string_view name);
    // Room for `names` more names of `bytes` bytes in all.
    void reserve(std::size_t names, std::size_t bytes);
    std::size_t bytes() const { return bytes_.size(); }

    bool operator==(const NameList& other) const = default;

private:
    std::string bytes_;
    std::vector<std::size_t> ends_; // one past each name's last byte
};

// A list of names that nothing changes any more, shared by everyone who shows it or works on it.
using SharedNames = std::shared_ptr<const NameList>;
