/*
 * Checks the circle-finding program two ways. circles::find must return exactly what
 * cv::HoughCircles returns, in the same order, on many synthetic pictures, both in lanes and one
 * pixel at a time. The program itself runs through recorder, which records its window calls and
 * the images it shows; each fixture test starts from a reset recorder. The tests then compare
 * those images pixel for pixel with markers redrawn here. They also cover the centre-distance
 * rule, tiny and grey inputs, refused arguments, the preview shown when scaled down, and ending on
 * a closed window.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "pictures.hpp"
#include "recorder.hpp"
#include "search.hpp"

// The program's entry, which recorder::run calls with the arguments given.
int circle_finder_main(int argc, char** argv);

namespace {

// Calls and shown images are looked up by this title, so it must match the program's window.
const std::string window_name = "Hough Circle Transform Demo";
// BGR order: the centre dot's colour, then the ring's.
const cv::Vec3b green(0, 255, 0);
const cv::Vec3b red(0, 0, 255);

class CircleFinder : public ::testing::Test {
  protected:
    // Without this, one test's recorded calls and windows would carry into the next.
    void SetUp() override { recorder::reset(); }

    // The program gets one argument, the picture's path.
    recorder::Outcome run(const std::string& path) { return recorder::run(circle_finder_main, {path}); }

    pictures::Folder folder;
};

// Discs of clear contrast on a dark ground, as a person would draw coins.
cv::Mat discs(int rows, int cols, const std::vector<cv::Vec3i>& centres_and_radii)
{
    // Each Vec3i is centre x, centre y and radius, drawn light and anti-aliased on a dark ground.
    cv::Mat picture = pictures::uniform(rows, cols, cv::Scalar(40, 30, 20));
    for (const cv::Vec3i& disc : centres_and_radii) {
        cv::circle(picture, cv::Point(disc[0], disc[1]), disc[2], cv::Scalar(220, 230, 240), cv::FILLED,
                   cv::LINE_AA);
    }
    return picture;
}

// What the library detects on this picture with the given minimum centre
// distance, computed here from the documented parameters.
std::vector<cv::Vec3f> detect(const cv::Mat& picture, double min_distance)
{
    // The same grey conversion, 9x9 blur with sigma 2 and Hough parameters as the program's result
    // is expected to use. Edge threshold 200, accumulator 100, radius bounds 0 for none.
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    cv::GaussianBlur(grey, grey, cv::Size(9, 9), 2, 2, cv::BORDER_REFLECT_101);
    std::vector<cv::Vec3f> circles;
    cv::HoughCircles(grey, circles, cv::HOUGH_GRADIENT, 1, min_distance, 200, 100, 0, 0);
    return circles;
}

cv::Point centre_of(const cv::Vec3f& circle)
{
    // The pixel nearest the float centre, where the green dot is checked.
    return {int(std::nearbyint(circle[0])), int(std::nearbyint(circle[1]))};
}

// Rings of many sizes over each other, most of them cut by the border.
cv::Mat rings(int rows, int cols, int count, unsigned seed)
{
    cv::Mat picture = pictures::uniform(rows, cols, cv::Scalar(30, 30, 30));
    cv::RNG random(seed);
    for (int i = 0; i < count; ++i) {
        // uniform(a, b) excludes b, so centres fall inside the picture and the radius is below its
        // larger side.
        const cv::Point centre(random.uniform(0, cols), random.uniform(0, rows));
        const int radius = random.uniform(3, std::max(rows, cols));
        // Grey levels 120 to 255 and thickness 1 to 3, so rings differ in strength.
        cv::circle(picture, centre, radius, cv::Scalar::all(random.uniform(120, 256)), random.uniform(1, 4));
    }
    return picture;
}

// Tiles of smooth and sharp noise at many scales, as busy as a photograph.
cv::Mat mosaic(int rows, int cols, unsigned seed)
{
    cv::Mat picture(rows, cols, CV_8UC3);
    const int tile = 64;
    unsigned n = seed;
    for (int y = 0; y < rows; y += tile) {
        for (int x = 0; x < cols; x += tile) {
            // Border tiles are cut to the picture: with 517 rows, the last row of tiles starts at
            // 512 and keeps 5 rows.
            const cv::Rect part = cv::Rect(x, y, tile, tile) & cv::Rect(0, 0, cols, rows);
            // Each tile has its own seed, so neighbouring tiles differ.
            pictures::smooth_random(tile, tile, CV_8UC3, ++n)(cv::Rect(0, 0, part.width, part.height))
                .copyTo(picture(part));
        }
    }
    return picture;
}

// detect's preprocessing without the transform, for the search test, which hands find a grey
// picture.
cv::Mat grey_of(const cv::Mat& picture)
{
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    cv::GaussianBlur(grey, grey, cv::Size(9, 9), 2, 2, cv::BORDER_REFLECT_101);
    return grey;
}

// The search gives the library's list, float for float, in lanes and one
// edge pixel at a time, and counts every centre.
TEST(CircleSearch, FindsTheLibrarysCirclesInItsOrder)
{
    struct Case {
        std::string name;
        cv::Mat grey;
    };
    std::vector<Case> cases{
        {"coins", grey_of(discs(360, 480, {{100, 100, 60}, {300, 120, 50}, {200, 260, 70}}))},
        {"rings", grey_of(rings(300, 400, 30, 1))},
        {"rings at an odd size", grey_of(rings(479, 641, 60, 2))},
        {"mosaic", grey_of(mosaic(384, 512, 3))},
        {"mosaic, odd and tall", grey_of(mosaic(517, 203, 4))},
        {"many rings, square", grey_of(rings(500, 500, 80, 8))},
        {"seven rows", grey_of(rings(7, 300, 5, 5))},
        {"one row", grey_of(rings(1, 97, 5, 6))},
        {"no circle", grey_of(pictures::uniform(120, 160, cv::Scalar(10, 120, 200)))},
    };
    // Unblurred noise, square and small: nearly every pixel an edge, and at
    // times every one, where the library counts from a mask.
    for (int side = 1; side <= 6; ++side) {
        for (unsigned seed = 0; seed < 40; ++seed) {
            cv::Mat noise(side, side, CV_8UC1);
            cv::RNG(seed).fill(noise, cv::RNG::UNIFORM, 0, 256);
            cases.push_back({"noise " + std::to_string(side), noise});
        }
    }
    size_t with_circles = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // rows / 8 is 0 for fewer than 8 rows, "seven rows" and "one row" among them, so it is
        // raised to 1.
        const double min_distance = std::max(c.grey.rows / 8, 1);
        std::vector<cv::Vec3f> expected;
        // The reference list, taken from the library on the very grey picture find receives.
        cv::HoughCircles(c.grey, expected, cv::HOUGH_GRADIENT, 1, min_distance, 200, 100, 0, 0);
        with_circles += !expected.empty();
        // Both paths must give the same list, so a difference in the lanes shows up beside the
        // plain loop.
        for (const bool lanes : {true, false}) {
            SCOPED_TRACE(lanes ? "in lanes" : "one at a time");
            common::Progress progress;
            circles::Settings settings;
            settings.min_distance = min_distance;
            settings.lanes = lanes;
            // Vectors of Vec3f compare float for float and in order.
            EXPECT_EQ(circles::find(c.grey, settings, &progress), expected);
            // Every unit the search announced must be counted as done by the time it returns.
            EXPECT_EQ(progress.done, progress.total);
        }
    }
    // Without enough pictures holding circles, equal empty lists would prove little.
    EXPECT_GE(with_circles, 4u) << "the pictures must hold circles to compare";
    // Without AVX2 the lanes case ran the plain loop, so the run says it compared only that.
    if (!circles::lanes_available()) {
        std::printf("This processor has no AVX2: the lanes were the plain loop.\n");
    }
}

TEST_F(CircleFinder, MarksEachCircleWithGreenCentreAndRedRing)
{
    const cv::Mat picture = discs(360, 480, {{100, 100, 60}, {300, 120, 50}, {200, 260, 70}});
    // 360 / 8 gives a minimum distance of 45.
    const std::vector<cv::Vec3f> expected = detect(picture, 360 / 8);
    ASSERT_GE(expected.size(), 3u) << "the fixture should hold three detectable circles";

    const recorder::Outcome outcome = run(folder.write("discs.png", picture));

    EXPECT_EQ(outcome.status, 0);
    using recorder::Call;
    // One window, one picture and one wait: nothing else may reach the window system.
    const std::vector<Call> expected_calls{
        {Call::NamedWindow, window_name}, {Call::Imshow, window_name}, {Call::WaitKey, "50"}};
    EXPECT_EQ(recorder::calls(), expected_calls);
    EXPECT_EQ(recorder::windows()[0].flags, 1);
    const cv::Mat& shown = recorder::last_shown(window_name);
    ASSERT_EQ(shown.type(), CV_8UC3);
    ASSERT_EQ(shown.size(), picture.size());

    // Redraws the expected marks on a copy: a filled dot of radius 3 and a ring 3 pixels thick.
    // Anything else changed in the shown picture breaks the exact comparison.
    cv::Mat marked = picture.clone();
    for (const cv::Vec3f& circle : expected) {
        const cv::Point centre = centre_of(circle);
        EXPECT_EQ(shown.at<cv::Vec3b>(centre), green) << "centre " << centre;
        // The point a radius to the right of the centre lies on the ring's middle line.
        const cv::Point on_ring(centre.x + int(std::nearbyint(circle[2])), centre.y);
        EXPECT_EQ(shown.at<cv::Vec3b>(on_ring), red) << "ring point " << on_ring;
        cv::circle(marked, centre, 3, cv::Scalar(0, 255, 0), cv::FILLED, cv::LINE_8);
        cv::circle(marked, centre, int(std::nearbyint(circle[2])), cv::Scalar(0, 0, 255), 3, cv::LINE_8);
    }
    EXPECT_EQ(cv::norm(shown, marked, cv::NORM_INF), 0) << "only the markers may change the colour picture";
    // Nothing may be printed on a successful run.
    EXPECT_TRUE(outcome.out.empty());
    EXPECT_TRUE(outcome.err.empty());
}

TEST_F(CircleFinder, PictureWithoutCirclesIsShownUnchanged)
{
    cv::Mat picture = pictures::uniform(200, 300, cv::Scalar(10, 120, 200));
    cv::rectangle(picture, cv::Rect(40, 50, 120, 80), cv::Scalar(250, 250, 250), cv::FILLED);
    // A filled box has only straight edges, so the library finds no circle and the picture must
    // come back untouched.
    ASSERT_TRUE(detect(picture, 200 / 8).empty());

    EXPECT_EQ(run(folder.write("box.png", picture)).status, 0);
    EXPECT_EQ(cv::norm(recorder::last_shown(window_name), picture, cv::NORM_INF), 0);
}

// Two discs 60 pixels apart: both are found where rows / 8 is below 60, and
// only one where it is above, so the shown dots reveal the distance used.
TEST_F(CircleFinder, MinimumCentreDistanceIsAnEighthOfTheRows)
{
    std::vector<size_t> found;
    // Centres at x 150 and 210 are 60 apart. 400 / 8 = 50 keeps both discs and 560 / 8 = 70 merges
    // them into one.
    for (const int rows : {400, 560}) {
        SCOPED_TRACE("rows " + std::to_string(rows));
        recorder::reset();
        const cv::Mat picture = discs(rows, 400, {{150, 200, 70}, {210, 200, 70}});
        const std::vector<cv::Vec3f> expected = detect(picture, rows / 8);

        ASSERT_EQ(run(folder.write("pair.png", picture)).status, 0);
        const cv::Mat& shown = recorder::last_shown(window_name);
        cv::Mat dots;
        // Only exact green pixels count, and each dot becomes one outer contour, so the blob count
        // is the number of circles marked.
        cv::inRange(shown, green, green, dots);
        std::vector<std::vector<cv::Point>> blobs;
        cv::findContours(dots, blobs, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        EXPECT_EQ(blobs.size(), expected.size());
        for (const cv::Vec3f& circle : expected) {
            EXPECT_EQ(shown.at<cv::Vec3b>(centre_of(circle)), green);
        }
        found.push_back(expected.size());
    }
    // Guards the fixture itself: if both sizes gave the same count, the test would not show which
    // distance the program used.
    EXPECT_EQ(found, (std::vector<size_t>{2, 1})) << "the fixture must tell the two distances apart";
}

TEST_F(CircleFinder, TinyPicturesAreShownWithoutFailing)
{
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(40, 1), cv::Size(1, 40), cv::Size(30, 7),
                                cv::Size(30, 8), cv::Size(30, 15)}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        recorder::reset();
        cv::Mat picture(size, CV_8UC3);
        cv::randu(picture, 0, 256);

        EXPECT_EQ(run(folder.write("tiny.png", picture)).status, 0);
        EXPECT_EQ(recorder::last_shown(window_name).size(), size);
    }
}

TEST_F(CircleFinder, GreyFileIsReadAsColourAndMarkedInColour)
{
    cv::Mat grey;
    // Saved as a one-channel file, read back by the program as three equal channels.
    cv::cvtColor(discs(300, 300, {{150, 150, 80}}), grey, cv::COLOR_BGR2GRAY);
    ASSERT_EQ(run(folder.write("grey.png", grey)).status, 0);

    const cv::Mat& shown = recorder::last_shown(window_name);
    ASSERT_EQ(shown.type(), CV_8UC3);
    EXPECT_EQ(shown.at<cv::Vec3b>(150, 150), green);
    // Away from the disc, the colour copy keeps the grey value in every channel.
    EXPECT_EQ(shown.at<cv::Vec3b>(0, 0), cv::Vec3b::all(grey.at<uchar>(0, 0)));
}

TEST_F(CircleFinder, UnreadableInputOrNoArgumentEndsWithMinusOneAndNoWindow)
{
    // pictures supplies the arguments that must be refused, and the recorder checks each of them.
    recorder::expect_refused(circle_finder_main, pictures::refused_arguments(folder));
}

TEST_F(CircleFinder, MissingArgumentPrintsNothing)
{
    const recorder::Outcome outcome = recorder::run(circle_finder_main, {});
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(outcome.err, "");
}

// Scaled down on screen: the circles of the picture as shown come first,
// thin and yellow on it at that size, said to be a preview, and the result
// replaces them.
TEST_F(CircleFinder, ScaledDownShowsAPreviewThenTheResult)
{
    const cv::Mat picture = discs(720, 960, {{200, 200, 120}, {600, 240, 100}, {400, 520, 140}});
    // A screen area far smaller than the 960x720 picture, so the window shows it scaled down.
    recorder::screen(cv::Rect(0, 0, 482, 460), cv::Size(2, 100));
    ASSERT_EQ(run(folder.write("discs.png", picture)).status, 0);

    const std::vector<cv::Mat>& shown = recorder::window(window_name).shown;
    ASSERT_EQ(shown.size(), 3u) << "the picture, the preview, the result";
    cv::Mat until_done;
    // The first image shown is the picture scaled to the window's size, before any work.
    cv::resize(picture, until_done, shown[0].size(), 0, 0, cv::INTER_NEAREST);
    EXPECT_EQ(cv::norm(shown[0], until_done, cv::NORM_INF), 0) << "the picture as large as on screen";
    cv::Mat preview;
    // The preview is the picture shrunk by area averaging to the on-screen size. It is searched
    // with its own rows / 8, and its rings are drawn one pixel wide in anti-aliased yellow.
    cv::resize(picture, preview, shown[1].size(), 0, 0, cv::INTER_AREA);
    ASSERT_LT(preview.cols, picture.cols);
    EXPECT_EQ(shown[0].size(), shown[1].size());
    std::vector<cv::Vec3f> found;
    cv::HoughCircles(grey_of(preview), found, cv::HOUGH_GRADIENT, 1, preview.rows / 8, 200, 100, 0, 0);
    ASSERT_GE(found.size(), 3u);
    for (const cv::Vec3f& circle : found) {
        cv::circle(preview, centre_of(circle), int(std::nearbyint(circle[2])), cv::Scalar(0, 255, 255), 1,
                   cv::LINE_AA);
    }
    EXPECT_EQ(cv::norm(shown[1], preview, cv::NORM_INF), 0) << "thin yellow rings, no centres";

    bool said = false;
    for (const recorder::Call& call : recorder::calls()) {
        // A Tell call's text is recorded in its window field; rfind at 0 tests that it starts with
        // "Preview".
        said |= call.kind == recorder::Call::Tell && call.window.rfind("Preview", 0) == 0;
    }
    EXPECT_TRUE(said) << "the status bar says what the preview is";
    ASSERT_EQ(shown[2].size(), picture.size());
    // The final result is full size, with centres found at 720 / 8 = 90.
    for (const cv::Vec3f& circle : detect(picture, 720 / 8)) {
        EXPECT_EQ(shown[2].at<cv::Vec3b>(centre_of(circle)), green);
    }
}

TEST_F(CircleFinder, EndsWhenItsWindowIsClosed)
{
    // The first wait passes, and at the second every window is closed. The run must end there with
    // status 0 after exactly two waits.
    recorder::script({[] {}, [] { recorder::close_all_windows(); }});
    EXPECT_EQ(run(folder.write("box.png", pictures::uniform(50, 50, cv::Scalar(1, 2, 3)))).status, 0);
    EXPECT_EQ(recorder::wait_count(), 2);
}

} // namespace
