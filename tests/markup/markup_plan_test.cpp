// How a marked-up text is cut into voice runs and how its plan applies to the states of
// a run rendered piece by piece.

#include "markup/markup_plan.h"
#include "markup/voice_runs.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace tts {
namespace {

SpanSettings voiced(std::string voice)
{
    SpanSettings settings;
    settings.voice = std::move(voice);
    return settings;
}

// "one two three four five" with "three four" in voice b.
SpokenMarkup two_voices()
{
    SpokenMarkup markup;
    markup.text = "one two three four five";
    // Spans are half-open offset ranges that meet without gaps. The space before "three" belongs
    // to the first span and the space before "five" to the voice b span, so a run's text must be
    // trimmed to come out as bare words.
    markup.spans = {{0, 8, {}}, {8, 19, voiced("b")}, {19, 23, {}}};
    // The second mark stands at offset 7, on the space after "two". It lies inside the first span,
    // yet it has to travel with "three".
    markup.marks = {{0, "start"}, {7, "before three"}, {14, "four"}, {19, "five"}, {23, "end"}};
    markup.breaks = {{8, 300}, {23, 100}};
    return markup;
}

// Resolves a span's voice for split_voice_runs. Spans that name no voice speak in "a", so the
// first and last spans share a voice and are separate runs only because b lies between them.
std::string voice_or_a(const SpanSettings& settings) { return settings.voice.empty() ? "a" : settings.voice; }

TEST(VoiceRuns, CutWhereTheVoiceChangesAndKeepMarksBeforeTheirWords)
{
    const SpokenMarkup markup = two_voices();
    const std::vector<VoiceRun> runs = split_voice_runs(markup, voice_or_a);
    ASSERT_EQ(runs.size(), 3U);
    struct Expected {
        std::string voice;
        std::string text;
        // Counts words over the whole text, not within the run: "three" is word 2 and "five" is
        // word 4.
        std::size_t first_token;
        // Marks and breaks are indices into the markup's own lists, not text offsets.
        std::vector<std::size_t> marks;
        std::vector<std::size_t> breaks;
    };
    const std::array<Expected, 3> expected = {{{"a", "one two", 0, {0}, {}},
                                               {"b", "three four", 2, {1, 2}, {0}},
                                               {"a", "five", 4, {3, 4}, {1}}}};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].voice, expected[i].voice);
        EXPECT_EQ(markup.text.substr(runs[i].begin, runs[i].end - runs[i].begin), expected[i].text);
        EXPECT_EQ(runs[i].first_token, expected[i].first_token);
        EXPECT_EQ(runs[i].marks, expected[i].marks);
        EXPECT_EQ(runs[i].breaks, expected[i].breaks);
    }
}

TEST(VoiceRuns, OneVoiceIsOneRunAndAWordlessTextOneEmptyRun)
{
    SpokenMarkup markup = two_voices();
    // A single span with default settings replaces the three, while the marks and breaks keep
    // their places. All of them must land in the one run.
    markup.spans = {{0, markup.text.size(), {}}};
    const std::vector<VoiceRun> runs = split_voice_runs(markup, voice_or_a);
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0].end, markup.text.size());
    EXPECT_EQ(runs[0].marks.size(), markup.marks.size());

    // With no text and no spans there must still be a run, or the mark and the 500 ms break would
    // have nothing to carry them.
    SpokenMarkup empty;
    empty.marks = {{0, "only"}};
    empty.breaks = {{0, 500}};
    const std::vector<VoiceRun> wordless = split_voice_runs(empty, voice_or_a);
    ASSERT_EQ(wordless.size(), 1U);
    EXPECT_EQ(wordless[0].begin, wordless[0].end);
    EXPECT_EQ(wordless[0].marks, std::vector<std::size_t>{0});
    EXPECT_EQ(wordless[0].breaks, std::vector<std::size_t>{0});
}

TEST(MarkupPlan, ARunsTokensAreItsOwnAndItsWordsSettingsMarked)
{
    SpokenMarkup markup = two_voices();
    markup.spans[1].settings.rate = 0.5;
    const std::vector<VoiceRun> runs = split_voice_runs(markup, voice_or_a);
    // "three four" said as pau th r iy f ao r pau: tokens of the run's own text.
    const std::vector<int> tokens = {-1, 0, 0, 0, 1, 1, 1, -1};
    const MarkupPlan plan = plan_markup(markup, runs[1], tokens, tokens.size());
    // Mark 1 precedes "three", whose first label is 1, after the leading pause. Mark 2 precedes
    // "four", and token 1 first appears at label 4.
    EXPECT_EQ(plan.mark_labels, (std::vector<std::size_t>{1, 4}));
    EXPECT_EQ(plan.break_labels, std::vector<std::size_t>{1});
    for (std::size_t label = 0; label < tokens.size(); ++label) {
        const bool word = tokens[label] >= 0;
        EXPECT_EQ(plan.labels[label].rate, word ? 0.5 : 1.0) << label;
        EXPECT_EQ(plan.labels[label].rate_marked, word) << label;
        // The span sets only a rate, so its pitch must stay unmarked even on the word labels.
        EXPECT_FALSE(plan.labels[label].pitch_marked) << label;
    }
    // The last run's marks after its last word stand at its end.
    const MarkupPlan last = plan_markup(markup, runs[2], {-1, 0, 0, 0, -1}, 5);
    // Position 5 equals the label count, one past the last label, so it means the end of the run
    // and must not be used to index a label.
    EXPECT_EQ(last.mark_labels, (std::vector<std::size_t>{1, 5}));
    EXPECT_EQ(last.break_labels, std::vector<std::size_t>{5});
    // Without tokens: before the first label when before the run's first word, else at the end.
    const MarkupPlan unknown = plan_markup(markup, runs[1], {}, 8);
    // Mark 1 at offset 7 lies before the run's start at 8 and gets label 0. Mark 2 at offset 14
    // lies inside the run and, with no tokens to locate "four", goes to the end, 8.
    EXPECT_EQ(unknown.mark_labels, (std::vector<std::size_t>{0, 8}));
}

// A state sequence of `labels` labels, `per_label` states each, with distinct durations
// and log-F0 means.
class States {
public:
    // first_state shifts the repeating patterns, so a piece that starts at state 10 of the whole
    // gets exactly the values the whole has from state 10 on.
    States(std::size_t labels, std::size_t per_label, std::size_t first_state = 0)
        : durations_(labels * per_label), means_(labels * per_label), rows_(labels * per_label)
    {
        for (std::size_t i = 0; i < durations_.size(); ++i) {
            durations_[i] = 2 + (first_state + i) % 5;
            means_[i] = {5.0 + 0.01 * static_cast<double>((first_state + i) % 7)};
            // Points into means_, which is sized once in the initialiser list. Growing it later
            // would leave these pointers dangling.
            rows_[i] = means_[i].data();
            set_.total_frame += durations_[i];
        }
        streams_[1].mean = rows_.data();
        // The set holds raw pointers into this object's own members, so it is usable only while
        // the object lives, and a copied States would still point into the original.
        set_.sstream = streams_.data();
        set_.nstream = streams_.size();
        set_.nstate = per_label;
        set_.duration = durations_.data();
        set_.total_state = durations_.size();
    }
    HTS_SStreamSet& get() { return set_; }
    const std::vector<std::size_t>& durations() const { return durations_; }
    // Collects the current means. Changes made through the set's row pointers write straight into
    // means_, so this shows the values after the markup is applied.
    std::vector<double> log_f0() const
    {
        std::vector<double> values;
        for (const auto& mean : means_)
            values.push_back(mean[0]);
        return values;
    }

private:
    std::vector<std::size_t> durations_;
    std::vector<std::array<double, 1>> means_;
    std::vector<double*> rows_;
    std::array<HTS_SStream, 2> streams_{};
    HTS_SStreamSet set_{};
};

TEST(MarkupPlan, PiecesRenderedOnTheirOwnGetTheStatesOfTheWhole)
{
    constexpr std::size_t per_label = 5;
    std::vector<LabelProsody> labels(7);
    // The emotion covers labels 1 to 3, which are states 5 to 19.
    for (std::size_t label : {1, 2, 3})
        labels[label].emotion = "happy";
    labels[2].rate = 0.5;
    labels[4].pitch.semitones = 2.0;
    labels[4].pitch_marked = true;
    for (std::size_t label : {1, 2, 3})
        labels[label].rate_marked = labels[label].pitch_marked = true;
    EmotionProfile request;
    request.f0_start = 0.0;
    request.f0_finish = 4.0;
    request.speed_start = 1.0;
    request.speed_finish = 1.6;
    // One bit for each of the 35 states of the whole text. A piece must therefore look its bits up
    // by its place in the whole, not from its own first state.
    for (std::size_t i = 0; i < labels.size() * per_label; ++i)
        request.random_bits.push_back(i % 4 == 1);
    std::vector<std::size_t> asked_counts;
    // Records how many states each call asks for, so that the test can check at the end that the
    // contour's length does not depend on the piece.
    const CategoryProfile happy = [&](const std::string&, std::size_t count) {
        asked_counts.push_back(count);
        EmotionProfile profile;
        profile.f0_start = 3.0;
        profile.f0_finish = -3.0;
        profile.speed_start = 0.7;
        profile.speed_finish = 1.3;
        for (std::size_t i = 0; i < count; ++i)
            profile.random_bits.push_back(i % 3 == 0);
        return profile;
    };

    States whole(labels.size(), per_label);
    apply_markup_to_states(whole.get(), labels, 0, request, happy);
    std::size_t sum = 0;
    for (const std::size_t frames : whole.durations())
        sum += frames;
    // Changing durations must also update the frame total, or the set would contradict itself.
    EXPECT_EQ(whole.get().total_frame, sum);
    // Label 5 says nothing: the request's contour at its states.
    States plain(labels.size(), per_label);
    for (std::size_t state = 25; state < 30; ++state) {
        // State 25 has a plain duration of 2 and a factor of 1 + 0.6 * 25 / 35, about 1.43. That
        // gives 2.86, rounded to 3, and its random bit (25 % 4 == 1) adds one frame, making 4.
        const double factor = request.speed_start + (request.speed_finish - request.speed_start) * state / 35.0;
        EXPECT_EQ(whole.durations()[state],
                  static_cast<std::size_t>(factor * plain.durations()[state] + 0.5) + (state % 4 == 1 ? 1 : 0))
            << state;
    }
    // Label 4 sets its pitch: its durations follow the request, its pitch only its own.
    for (std::size_t state = 20; state < 25; ++state)
        EXPECT_NEAR(whole.log_f0()[state], plain.log_f0()[state] + 2.0 * std::log(2.0) / 12.0, 1e-12) << state;

    std::vector<std::size_t> durations;
    std::vector<double> log_f0;
    // The first cut falls between labels 1 and 2, inside the emotion, so the second piece starts
    // partway through its contour.
    for (const auto& [first, count] : std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {2, 3}, {5, 2}}) {
        States piece(count, per_label, first * per_label);
        // Each piece receives the labels of the whole text and its own first label, which is what
        // lets it find its place in both contours.
        apply_markup_to_states(piece.get(), labels, first, request, happy);
        durations.insert(durations.end(), piece.durations().begin(), piece.durations().end());
        const std::vector<double> values = piece.log_f0();
        log_f0.insert(log_f0.end(), values.begin(), values.end());
    }
    EXPECT_EQ(durations, whole.durations());
    // Compared exactly, without a tolerance: a piece must reach the very same doubles as the
    // whole.
    EXPECT_EQ(log_f0, whole.log_f0());
    // The emotion's contour spans its three labels in every piece.
    for (const std::size_t count : asked_counts)
        EXPECT_EQ(count, 3 * per_label);
}

} // namespace
} // namespace tts
