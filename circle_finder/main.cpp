// circle_finder: marks the circles that the gradient Hough transform finds.
#include <algorithm>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common.hpp"
#include "search.hpp"

namespace {

// The circles of the picture: grey, blurred, then searched with the least
// distance between centres an eighth of its rows.
std::vector<cv::Vec3f> circles_of(const cv::Mat& picture, common::Progress* progress)
{
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY, 0);
    cv::GaussianBlur(grey, grey, cv::Size(9, 9), 2, 2, cv::BORDER_DEFAULT);
    circles::Settings search;
    // The library rejects a distance of 0, which pictures under 8 rows give.
    search.min_distance = std::max(grey.rows / 8, 1);
    search.edge_threshold = 200;
    search.centre_threshold = 100;
    return circles::find(grey, search, progress);
}

} // namespace

int main(int argc, char** argv)
{
    cv::Mat picture;
    try {
        if (!common::read_picture(argc, argv, 1, picture)) {
            return -1;
        }

        const std::string window = "Hough Circle Transform Demo";
        common::make_window(window, picture.size());
        const double shrink = common::shrink_of(window);
        // The picture itself on screen at once, marked once its circles are found.
        common::first_work(
            "Finding circles", {{window, picture}},
            [&](common::Progress& finding) {
                // Scaled down on screen, the search on the picture as shown is
                // quick: its circles, thin, in yellow and without centres, stand
                // in for the result until it comes.
                if (shrink > 1) {
                    const cv::Size shown(std::max(1, cvRound(picture.cols / shrink)),
                                         std::max(1, cvRound(picture.rows / shrink)));
                    cv::Mat preview;
                    cv::resize(picture, preview, shown, 0, 0, cv::INTER_AREA);
                    for (const cv::Vec3f& found : circles_of(preview, nullptr)) {
                        cv::circle(preview, cv::Point(cvRound(double(found[0])), cvRound(double(found[1]))),
                                   cvRound(double(found[2])), cv::Scalar(0, 255, 255, 0), 1, cv::LINE_AA, 0);
                    }
                    finding.offer(window, preview, "Preview in yellow, from the picture as shown");
                }
                finding.time_left = true;
                const std::vector<cv::Vec3f> circles = circles_of(picture, &finding);
                // As large on screen as at 1:1 in a window scaled down, so as not to vanish.
                const int marker = common::mark_thickness(3, shrink);
                for (const cv::Vec3f& found : circles) {
                    // cvRound goes half to even, as the markers' placement requires.
                    const cv::Point centre(cvRound(double(found[0])), cvRound(double(found[1])));
                    const int radius = cvRound(double(found[2]));
                    cv::circle(picture, centre, marker, cv::Scalar(0, 255, 0, 0), cv::FILLED, cv::LINE_8, 0);
                    cv::circle(picture, centre, radius, cv::Scalar(0, 0, 255, 0), marker, cv::LINE_8, 0);
                }
            },
            [&] { common::show(window, picture); });
    } catch (const std::exception& failure) {
        return common::fail("circle_finder", failure, picture.size());
    }

    common::wait_for_key();
    return 0;
}
