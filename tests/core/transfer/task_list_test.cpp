/*
 * Exercises TaskList, the transfer queue with two pending lists beside it: front adds kept newest
 * first, back adds kept oldest first, and Merge placing the front adds before the queue and the
 * back adds after it, then emptying both. The tests also cover PopFront, Empty and Clear across
 * all three lists, RemoveIf with its count of removed entries, and the refusal of null transfers.
 * The last test checks the defaults of MyAbstructTransfer and SingleFunctionAction.
 */
#include "transfer/task_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/my_exception.h"

namespace {

// A transfer with an empty Run, used only for the name it carries through the lists.
class Named : public SingleAction {
public:
    using SingleAction::SingleAction;
    void Run() override {}
};

TransferPtr T(const std::string& name) {
    return std::make_shared<Named>(name);
}

// Collects names in list order, so an order check compares plain strings.
std::vector<std::string> Names(const TaskList::List& l) {
    std::vector<std::string> out;
    for (const TransferPtr& t : l) out.push_back(t->GetName());
    return out;
}

using NameList = std::vector<std::string>;

TEST(TaskList, MergePutsFrontAddsNewestFirstBeforeTheQueueAndBackAddsOldestFirstAfterIt) {
    TaskList tl;
    tl.PushBack(T("X"));
    tl.PushBack(T("Y"));
    // Each AddFront goes ahead of the earlier front adds, so after adding A then B the front list
    // reads B, A.
    tl.AddFront(T("A"));
    tl.AddFront(T("B"));
    // AddBack appends, so C stays before D.
    tl.AddBack(T("C"));
    tl.AddBack(T("D"));
    EXPECT_EQ(Names(tl.FrontAdds()), (NameList{"B", "A"}));
    EXPECT_EQ(Names(tl.BackAdds()), (NameList{"C", "D"}));

    // Merge yields front adds, then the old queue X, Y, then back adds; both pending lists are
    // empty afterwards.
    tl.Merge();
    EXPECT_EQ(Names(tl.Queue()), (NameList{"B", "A", "X", "Y", "C", "D"}));
    EXPECT_TRUE(tl.FrontAdds().empty());
    EXPECT_TRUE(tl.BackAdds().empty());
    EXPECT_EQ(tl.Front()->GetName(), "B");
}

TEST(TaskList, MergeIntoAnEmptyQueue) {
    TaskList tl;
    // Merging three empty lists is allowed and leaves an empty queue, whose Front() is nullptr.
    tl.Merge();
    EXPECT_TRUE(tl.Empty());
    EXPECT_EQ(tl.Front(), nullptr);
    tl.AddBack(T("C"));
    tl.AddFront(T("A"));
    // C is a back add and A a front add, so after the merge A precedes C.
    tl.Merge();
    EXPECT_EQ(Names(tl.Queue()), (NameList{"A", "C"}));
}

TEST(TaskList, PopAndPushMoveTheFirstToTheEnd) {
    TaskList tl;
    tl.PushBack(T("A"));
    tl.PushBack(T("B"));
    TransferPtr a = tl.Front();
    // The front is pushed to the end before it is popped; PopFront removes the first A and the
    // copy stays last, giving B, A.
    tl.PushBack(a);
    tl.PopFront();
    EXPECT_EQ(Names(tl.Queue()), (NameList{"B", "A"}));
    tl.PopFront();
    tl.PopFront();
    EXPECT_TRUE(tl.Empty());
    tl.PopFront();  // on an empty queue: nothing to take
    EXPECT_TRUE(tl.Empty());
}

TEST(TaskList, EmptyLooksAtAllThreeListsAndClearEmptiesThem) {
    // Each round fills a different one of the three lists, so Empty must check all three and Clear
    // must empty all three.
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        TaskList tl;
        if (which == 0) tl.PushBack(T("q"));
        if (which == 1) tl.AddFront(T("f"));
        if (which == 2) tl.AddBack(T("b"));
        EXPECT_FALSE(tl.Empty());
        tl.Clear();
        EXPECT_TRUE(tl.Empty());
    }
}

TEST(TaskList, RemoveIfFiltersAllThreeListsKeepingOrder) {
    TaskList tl;
    for (const char* n : {"init", "q1", "init", "q2"}) tl.PushBack(T(n));
    // Back adds stay in their own list until Merge, so here they are filtered just like the queue.
    for (const char* n : {"f1", "init", "f2"}) tl.AddBack(T(n));  // used as a plain list here
    tl.AddFront(T("g1"));
    tl.AddFront(T("init"));
    // Four "init" entries: two in the queue, one among the back adds and one among the front adds;
    // the returned count is their sum.
    const size_t removed = tl.RemoveIf([](const TransferPtr& t) { return t->GetName() == "init"; });
    EXPECT_EQ(removed, 4u);
    EXPECT_EQ(Names(tl.Queue()), (NameList{"q1", "q2"}));
    EXPECT_EQ(Names(tl.FrontAdds()), (NameList{"g1"}));
    EXPECT_EQ(Names(tl.BackAdds()), (NameList{"f1", "f2"}));
}

TEST(TaskList, RefusesNullTransfers) {
    TaskList tl;
    // Each refused add throws before anything is stored, so the lists stay empty.
    EXPECT_THROW(tl.AddBack(nullptr), MyExceptionPtr);
    EXPECT_THROW(tl.AddFront(nullptr), MyExceptionPtr);
    EXPECT_THROW(tl.PushBack(nullptr), MyExceptionPtr);
    EXPECT_TRUE(tl.Empty());
}

TEST(Transfers, DefaultsOfTheBaseAndTheSingleAction) {
    struct Bare : MyAbstructTransfer {
        bool AfterRun() override { return true; }
        void Run() override {}
    } bare;
    // The base transfer's default name is a single space and its BeforeRun agrees to run.
    EXPECT_EQ(bare.GetName(), " ");
    EXPECT_TRUE(bare.BeforeRun());

    int hits = 0;
    SingleFunctionAction act([](void* d) { ++*static_cast<int*>(d); }, &hits, "действие");
    EXPECT_EQ(act.GetName(), "действие");
    EXPECT_TRUE(act.BeforeRun());
    // AfterRun false means the action is not put back after it runs.
    EXPECT_FALSE(act.AfterRun());
    // Run passes the stored data pointer to the function, which increments the counter once.
    act.Run();
    EXPECT_EQ(hits, 1);
    // A null function is refused when the action is constructed.
    EXPECT_THROW(SingleFunctionAction(nullptr, nullptr, "x"), MyExceptionPtr);
}

}  // namespace
