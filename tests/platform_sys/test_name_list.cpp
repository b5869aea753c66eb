#include "platform/sys/name_list.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

// Names of any bytes but '/' and NUL read back as they went in, the empty one and the longest a
// file system allows included, each apart from its neighbours.
TEST(NameList, GivesEveryNameBackByteForByte) {
    const std::string longest(255, 'x');
    const std::string names[] = {
        "a.jpg", "", "IMG_20231224_153012.jpg", " spaced ", "\xff\xfe.jpg", "Яма.txt",
        longest, "b"};
    NameList list;
    EXPECT_TRUE(list.empty());
    for (const std::string& name : names)
        list.push_back(name);
    ASSERT_EQ(list.size(), std::size(names));
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(list[i], names[i]) << "name " << i;
        EXPECT_EQ(list.at(i), names[i]) << "name " << i;
        bytes += names[i].size();
    }
    EXPECT_EQ(list.bytes(), bytes);
    EXPECT_THROW(list.at(std::size(names)), std::out_of_range);
    EXPECT_THROW(NameList().at(0), std::out_of_range);
    EXPECT_EQ(list, NameList({"a.jpg", "", "IMG_20231224_153012.jpg", " spaced ", "\xff\xfe.jpg",
                              "Яма.txt", longest, "b"}));
    EXPECT_NE(list, NameList({"a.jpg"}));
}
