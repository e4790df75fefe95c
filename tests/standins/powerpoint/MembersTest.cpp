// An object's members are found by name without regard to case, whatever names other objects declared
// before it and in whichever order, a member a running call declares leaves that call intact, and members
// an object adds come before its class's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AutomationCall.h"

namespace tavit::standins::powerpoint::testing {
namespace {

std::u16string LowerCaseName(std::u16string name) {
    for (char16_t& c : name)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return name;
}

// An object whose members answer their own position in `names`.
Ref<DispatchObject> NumberedMembers(const std::vector<std::string>& names) {
    auto object = Make<DispatchObject>("Numbered");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto value = static_cast<std::int32_t>(i);
        object->AddProperty(names[i], [value](const Invocation& c) { return c.ReturnLong(value); });
    }
    return object;
}

TEST_F(ModelTest, EveryObjectFindsItsOwnMembersWhateverOthersDeclaredBefore) {
    // Shared beginnings, names in another order, a name repeated in another case, a name of another object,
    // and names whose characters differ from others' in bit 0x20 without being letters.
    const std::vector<std::vector<std::string>> declared = {
        {"Alpha", "Beta", "Gamma"}, {"Alpha", "Gamma", "Beta"}, {"Alpha", "Beta", "Gamma"},
        {"Alpha", "Beta", "Delta"}, {"ALPHA", "beta"},          {"Beta"},
        {"Left[", "Right@"},
    };
    std::vector<Ref<DispatchObject>> objects;
    for (const auto& names : declared)
        objects.push_back(NumberedMembers(names));
    for (std::size_t o = 0; o < objects.size(); ++o) {
        IDispatch* object = objects[o]->dispatch();
        for (std::size_t i = 0; i < declared[o].size(); ++i) {
            const std::u16string name = ToU16(declared[o][i]);
            EXPECT_EQ(Get(object, name).Long(), static_cast<std::int32_t>(i)) << "object " << o;
            EXPECT_EQ(Get(object, LowerCaseName(name)).Long(), static_cast<std::int32_t>(i))
                << "object " << o;
        }
        for (const char16_t* other : {u"Delta", u"Gamma", u"Alph", u"Alphas", u"", u"Left{", u"Right`"}) {
            bool declaredHere = false;
            for (const auto& name : declared[o])
                declaredHere = declaredHere || ToU16(name) == other;
            if (!declaredHere) {
                EXPECT_EQ(Get(object, other).hr, DISP_E_UNKNOWNNAME) << "object " << o;
            }
        }
    }
    // Declaring a name again, in another case, adds to the member instead of making a second one.
    objects[0]->AddMethod("gamma", [](const Invocation& c) { return c.ReturnLong(99); });
    EXPECT_EQ(objects[0]->MemberId("GAMMA"), objects[0]->MemberId("Gamma"));
    EXPECT_EQ(Method(objects[0]->dispatch(), u"Gamma").Long(), 99);
    EXPECT_EQ(Get(objects[0]->dispatch(), u"Gamma").Long(), 2);
}

TEST_F(ModelTest, AMemberDeclaredByARunningCallLeavesThatCallIntact) {
    auto object = Make<DispatchObject>("Growing");
    DispatchObject* self = object.get();
    // The handler holds only a pointer, kept inside the member itself: it reads it after declaring.
    object->AddMethod("Grow", [self](const Invocation& c) {
        for (int i = 0; i < 64; ++i)
            self->AddProperty("Added" + std::to_string(i),
                              [i](const Invocation& call) { return call.ReturnLong(i); });
        return c.ReturnString(self->className());
    });
    EXPECT_EQ(Method(object->dispatch(), u"Grow").Text(), u"Growing");
    EXPECT_EQ(Get(object->dispatch(), u"Added63").Long(), 63);
    EXPECT_EQ(Method(object->dispatch(), u"Grow").Text(), u"Growing");  // declared again: nothing new
}

// The model's classes declare their members once for all their objects; what one object adds comes before
// its class's, for that object alone, and faults and call logs find the class's members by name.
TEST_F(ModelTest, AnObjectsOwnMembersComeBeforeItsClasssForItAlone) {
    auto changed = Make<Tags>();
    auto plain = Make<Tags>();
    changed->Set("KEY", "value");
    plain->Set("KEY", "value");
    std::int32_t put = 0;
    // A setter joins the class's read-only Count; the get stays the class's.
    changed->AddProperty("Count", nullptr, [&put](const Invocation& c) {
        put = c.PutValue()->lVal;
        return S_OK;
    });
    changed->AddMethod("item",
                       [](const Invocation& c) { return c.ReturnString(std::u16string(u"replaced")); });
    changed->AddProperty("Extra", [](const Invocation& c) { return c.ReturnLong(5); });

    EXPECT_EQ(changed->MemberId("Count"), plain->MemberId("COUNT"));
    EXPECT_EQ(Get(changed->dispatch(), u"Count").Long(), 1);
    EXPECT_EQ(Put(changed->dispatch(), u"count", I4(7)).hr, S_OK);
    EXPECT_EQ(put, 7);
    EXPECT_EQ(Put(plain->dispatch(), u"Count", I4(7)).hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Method(changed->dispatch(), u"Item", {Str(u"key")}).Text(), u"replaced");
    EXPECT_EQ(Method(plain->dispatch(), u"Item", {Str(u"key")}).Text(), u"value");
    EXPECT_EQ(Get(changed->dispatch(), u"Extra").Long(), 5);
    EXPECT_EQ(Get(plain->dispatch(), u"Extra").hr, DISP_E_UNKNOWNNAME);
    EXPECT_EQ(changed->className(), "Tags");

    changed->InjectFault("COUNT", Fault::Fails(E_ACCESSDENIED));
    EXPECT_EQ(Get(changed->dispatch(), u"Count").hr, E_ACCESSDENIED);
    EXPECT_EQ(Get(plain->dispatch(), u"Count").Long(), 1);
    EXPECT_EQ(changed->CallsTo("count").size(), 3u);  // the get, the put and the failed get
}

}  // namespace
}  // namespace tavit::standins::powerpoint::testing
