// The image group's RGBA images: what `new` accepts, and what the others then answer.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/commands/stock_commands.hpp"
#include "support/group_call.hpp"
#include "support/invoke_response_printer.hpp"

namespace zunelo::app {
namespace {

using bridge::InvokeResponse;

// gtest builds the fixture anew for each test, and the lambda makes a new ResourceTable for the
// group, so a rid from one test means nothing in another.
class ImageGroupTest : public testing::GroupCallTest {
 protected:
  ImageGroupTest()
      : GroupCallTest([](App& app) { return image_group(app, std::make_shared<ResourceTable>()); },
                      testing::Answered::AnyTime) {}
};

// An accepted row makes a round trip: the rid that new answers goes to size and rgba, which must
// give back what went in. A refused row ends at new.
TEST_F(ImageGroupTest, NewTakesU32SidesAndExactlyFourBytesAPixel) {
  // Wording for a bad argument. A byte count that does not match the sides gets an invalid image
  // message without this prefix.
  auto refusal = [&](const char* key, const std::string& reason) {
    return "invalid args `" + std::string(key) + "` for command `new`: " + reason;
  };
  struct Row {
    const char* payload;
    const char* size;  // the image's size once made; null: refused with `error`
    std::string error;
  };
  // Some payloads would pass if numbers were cut to 32 bits: a width of 4294967296 would become 0
  // and match the empty rgba, and 4294967295 x 4294967295 would wrap to 1 pixel and match the four
  // bytes given.
  const Row rows[] = {
      {R"({"rgba":[1,2,3,4,5,6,7,8],"width":2,"height":1})", R"({"width":2,"height":1})", ""},
      {R"({"rgba":[],"width":0,"height":0})", R"({"width":0,"height":0})", ""},
      // 2^32 + 1 is not 1: four bytes do not make it an image.
      {R"({"rgba":[1,2,3,4],"width":4294967297,"height":1})", nullptr,
       refusal("width", "invalid value: integer `4294967297`, expected u32")},
      {R"({"rgba":[1,2,3,4],"width":1,"height":4294967297})", nullptr,
       refusal("height", "invalid value: integer `4294967297`, expected u32")},
      {R"({"rgba":[],"width":4294967296,"height":0})", nullptr,
       refusal("width", "invalid value: integer `4294967296`, expected u32")},
      {R"({"rgba":[1,2,3,4],"width":1,"height":-1})", nullptr,
       refusal("height", "invalid value: integer `-1`, expected u32")},
      {R"({"rgba":[1,2,3,4],"width":1.5,"height":1})", nullptr,
       refusal("width", "invalid type: floating point `1.5`, expected u32")},
      {R"({"rgba":[1,2,3,4],"width":1,"height":"1"})", nullptr,
       refusal("height", R"(invalid type: string "1", expected u32)")},
      {R"({"rgba":[1,2,3,4],"width":1})", nullptr,
       refusal("height", "command new missing required key height")},
      // The largest sides still multiply without wrapping.
      {R"({"rgba":[1,2,3,4],"width":4294967295,"height":4294967295})", nullptr,
       "invalid image: 4 bytes for 4294967295 x 4294967295 RGBA"},
      {R"({"rgba":[1,2,3],"width":1,"height":1})", nullptr,
       "invalid image: 3 bytes for 1 x 1 RGBA"},
      {R"({"rgba":[1,2,3,256],"width":1,"height":1})", nullptr,
       refusal("rgba", "invalid value: integer `256`, expected u8")},
      {R"({"rgba":"AQIDBA==","width":1,"height":1})", nullptr,
       refusal("rgba", R"(invalid type: string "AQIDBA==", expected a sequence)")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.payload);
    const auto made = call("main", "new", row.payload);
    if (!row.size) {
      EXPECT_EQ(made, InvokeResponse::error(row.error));
      continue;
    }
    // Ends the whole test, not just this row: the data is joined unparsed into the next payloads
    // as the rid, which an error text could not be.
    ASSERT_EQ(made.kind, InvokeResponse::Kind::Json) << made.data;
    const std::string rid = made.data;
    const auto size = call("main", "size", R"({"rid":)" + rid + "}");
    ASSERT_EQ(size.kind, InvokeResponse::Kind::Json) << size.data;
    // Compared as parsed JSON, so key order and spacing in the answer do not matter.
    EXPECT_EQ(boost::json::parse(size.data), boost::json::parse(row.size));
    const auto rgba = call("main", "rgba", R"({"rid":)" + rid + "}");
    EXPECT_EQ(boost::json::parse(rgba.data), boost::json::parse(row.payload).at("rgba"));
  }
}

TEST_F(ImageGroupTest, RidsAreU32AndNameALiveImage) {
  // With an image in the table, the refusals below cannot be put down to the table being empty.
  const auto made = call("main", "new", R"({"rgba":[9,9,9,9],"width":1,"height":1})");
  ASSERT_EQ(made.kind, InvokeResponse::Kind::Json);
  struct Row {
    std::string payload;
    std::string error;
  };
  // The first three rids fail as arguments. 4294967295 is the largest u32, so it gets as far as
  // the lookup and is refused there, without the args prefix. Cut to 32 bits, -1 would turn into
  // that same number and get the lookup's message instead.
  const Row rows[] = {
      {R"({"rid":4294967296})",
       "invalid args `rid` for command `size`: invalid value: integer `4294967296`, expected u32"},
      {R"({"rid":-1})",
       "invalid args `rid` for command `size`: invalid value: integer `-1`, expected u32"},
      {R"({"rid":"1"})",
       R"(invalid args `rid` for command `size`: invalid type: string "1", expected u32)"},
      {R"({"rid":4294967295})", "resource id 4294967295 is invalid"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.payload);
    EXPECT_EQ(call("main", "size", row.payload), InvokeResponse::error(row.error));
  }
}

}  // namespace
}  // namespace zunelo::app
