// The owning reference template of src/app (GRef and its GObject, GVariant and
// GBytes forms): every path that takes a reference drops exactly one. A plain
// GObject tells its references apart: a weak reference fires at the final
// unref, and GLib counts the ones still held.
#include "app/gobject_ref.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace {

using vesk::app::GBytesRef;
using vesk::app::GObjectRef;
using vesk::app::GVariantRef;

void note_gone(gpointer flag, GObject* /*object*/) { *static_cast<bool*>(flag) = true; }

// A plain GObject whose end a weak reference notes.
struct Watched {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    bool gone = false;
    Watched() { g_object_weak_ref(object, note_gone, &gone); }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;
    // A failed test may leave references: the note must not outlive the flag.
    ~Watched() {
        if (!gone) g_object_weak_unref(object, note_gone, &gone);
    }
    [[nodiscard]] guint count() const { return gone ? 0 : g_atomic_int_get(&object->ref_count); }
};

TEST(GRef, AdoptTakesOverTheCallersReferenceAndDropsItOnce) {
    Watched w;
    {
        const auto held = GObjectRef<GObject>::adopt(w.object);
        EXPECT_EQ(held.get(), w.object);
        EXPECT_TRUE(held);
        EXPECT_EQ(w.count(), 1u);
    }
    EXPECT_TRUE(w.gone);
}

TEST(GRef, RefTakesANewReferenceAndLeavesTheBorrowedOne) {
    Watched w;
    {
        const auto held = GObjectRef<GObject>::ref(w.object);
        EXPECT_EQ(w.count(), 2u);
    }
    EXPECT_FALSE(w.gone);
    EXPECT_EQ(w.count(), 1u);
    g_object_unref(w.object);
    EXPECT_TRUE(w.gone);
}

TEST(GRef, EmptyOwnersHoldNothingAndDropNothing) {
    GObjectRef<GObject> none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.get(), nullptr);
    const auto from_null = GObjectRef<GObject>::ref(nullptr);
    EXPECT_FALSE(from_null);
    none.reset();  // nothing held: nothing dropped, no critical
    EXPECT_EQ(none.release(), nullptr);
}

TEST(GRef, MovingHandsTheOneReferenceOver) {
    Watched w;
    auto first = GObjectRef<GObject>::adopt(w.object);
    auto second = std::move(first);
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): the moved-from state is what is checked
    EXPECT_EQ(second.get(), w.object);
    EXPECT_EQ(w.count(), 1u);

    GObjectRef<GObject> third;
    third = std::move(second);
    EXPECT_FALSE(second);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(w.count(), 1u);
    {
        const GObjectRef<GObject> last = std::move(third);
    }
    EXPECT_TRUE(w.gone);
}

TEST(GRef, MoveAssignmentDropsWhatTheTargetHeld) {
    Watched old_one;
    Watched new_one;
    auto target = GObjectRef<GObject>::adopt(old_one.object);
    target = GObjectRef<GObject>::adopt(new_one.object);
    EXPECT_TRUE(old_one.gone);
    EXPECT_FALSE(new_one.gone);
    EXPECT_EQ(new_one.count(), 1u);
    auto& same = target;
    target = std::move(same);  // NOLINT(bugprone-use-after-move): onto itself, still held, not dropped
    EXPECT_EQ(target.get(), new_one.object);
    EXPECT_EQ(new_one.count(), 1u);
    target.reset();
    EXPECT_TRUE(new_one.gone);
}

TEST(GRef, ReleaseGivesTheReferenceBackWithoutDroppingIt) {
    Watched w;
    GObject* back = nullptr;
    {
        auto held = GObjectRef<GObject>::adopt(w.object);
        back = held.release();
        EXPECT_FALSE(held);
    }
    EXPECT_FALSE(w.gone);
    EXPECT_EQ(back, w.object);
    EXPECT_EQ(w.count(), 1u);
    g_object_unref(back);
    EXPECT_TRUE(w.gone);
}

TEST(GRef, ResetDropsTheOldAndHoldsTheNew) {
    Watched a;
    Watched b;
    auto held = GObjectRef<GObject>::adopt(a.object);
    held.reset(b.object);
    EXPECT_TRUE(a.gone);
    EXPECT_EQ(held.get(), b.object);
    EXPECT_EQ(b.count(), 1u);
    held.reset();
    EXPECT_TRUE(b.gone);
    EXPECT_FALSE(held);
}

// The other families: their traits take and drop their own kind of reference,
// and the data's free function runs at the final drop only.
TEST(GRef, VariantAndBytesOwnersDropTheirReferencesOnce) {
    static const char kData[] = "vesk";
    bool variant_freed = false;
    GVariant* value = g_variant_ref_sink(g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, kData, sizeof kData, TRUE,
                                                                 [](gpointer flag) { *static_cast<bool*>(flag) = true; },
                                                                 &variant_freed));
    {
        auto extra = GVariantRef::ref(value);
        const GVariantRef moved(std::move(extra));
        EXPECT_EQ(moved.get(), value);
    }
    EXPECT_FALSE(variant_freed);
    {
        const auto only = GVariantRef::adopt(value);
        EXPECT_STREQ(g_variant_get_bytestring(only.get()), "vesk");
    }
    EXPECT_TRUE(variant_freed);

    bool bytes_freed = false;
    GBytes* bytes = g_bytes_new_with_free_func(kData, 4, [](gpointer flag) { *static_cast<bool*>(flag) = true; },
                                               &bytes_freed);
    {
        const auto shared = GBytesRef::ref(bytes);
        EXPECT_EQ(g_bytes_get_size(shared.get()), 4u);
    }
    EXPECT_FALSE(bytes_freed);
    auto last = GBytesRef::adopt(bytes);
    last.reset();
    EXPECT_TRUE(bytes_freed);
}

}  // namespace
