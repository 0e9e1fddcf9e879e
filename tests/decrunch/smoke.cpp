/*
 * Decodes one 12-byte input whose last four bytes, 00 00 00 06, size the output buffer.
 */
#include <gtest/gtest.h>
#include "decrunch/decrunch.h"
#include "support/files.h"
TEST(Decrunch, Smoke) {
    auto in = testsupport::hex("C0 18 24 2C 00 00 02 48 00 00 00 06");
    testsupport::Bytes out(decrunch::unpackedSize(in));
    ASSERT_TRUE(decrunch::decrunch(in, out));
    EXPECT_EQ(testsupport::textOf(out), "ABCABC");
}
