/*
 * Tests an edit's transport: play/stop state with its listener events and change broadcasts,
 * setting the position with jump counting and the audio-clock path, and how loop points are
 * stored. Recorder logs each listener callback as a string and counts change broadcasts, so each
 * test can compare the whole sequence afterwards.
 */
#include "tests/engine/EngineTestSupport.h"

using namespace orvanth::test;
using namespace engine;

namespace
{
struct Recorder : TransportControl::Listener, juce::ChangeListener
{
    std::vector<std::string> events;
    int broadcasts = 0;
    void playbackStarted (TransportControl&) override { events.push_back ("started"); }
    void playbackStopped (TransportControl&) override { events.push_back ("stopped"); }
    // std::to_string prints six decimals, which is why the test expects "jump 2.500000".
    void positionJumped (TransportControl&, TimePosition t) override { events.push_back ("jump " + std::to_string (t.inSeconds())); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++broadcasts; }
};

} // namespace

TEST (Transport, PlayStopAndTheirNotices)
{
    auto edit = makeEmptyEdit();
    auto& transport = edit->getTransport();
    Recorder recorder;
    transport.addListener (&recorder);
    transport.addChangeListener (&recorder);

    EXPECT_FALSE (transport.isPlaying());
    transport.play (false);
    EXPECT_TRUE (transport.isPlaying());
    transport.play (false);  // already playing: nothing new
    // Change broadcasts arrive asynchronously; dispatching the pending messages delivers them so
    // the count can be read, and the repeated play adds none.
    transport.dispatchPendingMessages();
    EXPECT_EQ (recorder.broadcasts, 1);

    transport.stop (false, false, true);
    EXPECT_FALSE (transport.isPlaying());
    // The second stop is likewise ignored, leaving one more broadcast and a single "stopped"
    // event.
    transport.stop (false, false, true);
    transport.dispatchPendingMessages();
    EXPECT_EQ (recorder.broadcasts, 2);

    EXPECT_EQ (recorder.events, (std::vector<std::string> { "started", "stopped" }));
    transport.removeListener (&recorder);
    transport.removeChangeListener (&recorder);
}

TEST (Transport, PositionJumpsAndTheAudioClock)
{
    auto edit = makeEmptyEdit();
    auto& transport = edit->getTransport();
    Recorder recorder;
    transport.addListener (&recorder);

    EXPECT_EQ (transport.getPosition(), secs (0));
    auto jumps = transport.getPositionJumpCount();
    transport.setPosition (secs (2.5));
    EXPECT_EQ (transport.getPosition(), secs (2.5));
    EXPECT_EQ (transport.getPositionJumpCount(), jumps + 1);

    // Negative and NaN positions are expected to clamp to 0.
    transport.setPosition (secs (-3));
    EXPECT_EQ (transport.getPosition(), secs (0));
    transport.setPosition (secs (std::nan ("")));
    EXPECT_EQ (transport.getPosition(), secs (0));

    transport.setPositionFromAudioClock (secs (7.25));
    EXPECT_EQ (transport.getPosition(), secs (7.25));
    // The three setPosition calls, clamped ones included, make three jumps.
    EXPECT_EQ (transport.getPositionJumpCount(), jumps + 3);  // the clock is no jump

    ASSERT_EQ (recorder.events.size(), 3u);
    EXPECT_EQ (recorder.events[0], "jump 2.500000");
    transport.removeListener (&recorder);
}

TEST (Transport, LoopValuesAreStoredAsGivenAndRangeIsOrdered)
{
    auto edit = makeEmptyEdit();
    auto& transport = edit->getTransport();
    auto& undo = edit->getUndoManager();
    undo.beginNewTransaction();

    transport.loopPoint1 = secs (8.0);
    transport.loopPoint2 = secs (2.0);
    transport.looping = true;
    EXPECT_EQ (transport.loopPoint1.get(), secs (8.0));
    // getLoopRange puts the points in order, while loopPoint1 keeps the 8 s as written.
    EXPECT_EQ (transport.getLoopRange().getStart(), secs (2.0));
    EXPECT_EQ (transport.getLoopRange().getEnd(), secs (8.0));
    EXPECT_FALSE (transport.shouldLoop());  // reversed points do not wrap

    // A negative loop point is stored unchanged; with -1 and 2 in order, shouldLoop becomes true.
    transport.loopPoint1 = secs (-1.0);
    EXPECT_EQ (transport.loopPoint1.get(), secs (-1.0));
    EXPECT_TRUE (transport.shouldLoop());

    // Not part of the undo history.
    EXPECT_FALSE (undo.canUndo());
    // The raw tree property shows the loop point stored as a plain number of seconds.
    EXPECT_DOUBLE_EQ (static_cast<double> (transport.state[IDs::loopPoint1]), -1.0);
}
