/*
 * Pins the version text to one exact literal, 1.5.10.
 */
#include "TarvexCommon/Controller/Common/LibraryVersion.h"

#include <gtest/gtest.h>

TEST(LibraryVersion, IsTheVersionPeersExpect)
{
    EXPECT_EQ(tarvex::LibraryVersion::text(), QStringLiteral("1.5.10"));
}
