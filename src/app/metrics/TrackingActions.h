#pragma once
// The action texts of usage tracking reports.

#include <array>
#include <cstddef>

namespace veluna {

struct TrackingActions {
    static constexpr const char* OPERATING_SYSTEM = "Operating System";
    static constexpr const char* FIRST_RUN = "First Run";
    static constexpr const char* APP_LAUNCHED = "App Launched";
    static constexpr const char* APPLICATION_MINIMIZED = "Application Minimized";
    static constexpr const char* APPLICATION_MAXIMIZED = "Application Maximized";
    static constexpr const char* APPLICATION_START = "Application Start";
    static constexpr const char* APPLICATION_END = "Application End";
    static constexpr const char* NO_RESULTS_OPEN = "No Results Open";
    static constexpr const char* NO_RESULTS_CLOSE = "No Results Close";
    static constexpr const char* SELECT_PICKER_COLOR = "Select Picker Color";
    static constexpr const char* SELECT_BOTTOM_NAV_CLEAR = "Select Bottom Nav Clear";
    static constexpr const char* SELECT_BOTTOM_NAV_FAVORITE = "Select Bottom Nav Favorite";
    static constexpr const char* SELECT_BOTTOM_NAV_SHARE = "Select Bottom Nav Share";
    static constexpr const char* SELECT_BOTTOM_NAV_SCOUT = "Select Bottom Nav Scout";
    static constexpr const char* SELECT_BOTTOM_NAV_OPTIONS = "Select Bottom Nav Options";
    static constexpr const char* SELECT_BOTTOM_NAV_SWAP_CAMERA = "Select Bottom Nav Swap Camera";
    static constexpr const char* SELECT_MAKEUP_DROPDOWN = "Select Makeup Dropdown";
    static constexpr const char* SELECT_TOP_NAV_HELP = "Select Top Nav Help";
    static constexpr const char* SELECT_TOP_NAV_MAKEUP = "Select Top Nav Makeup";
    static constexpr const char* SELECT_TOP_NAV_CLOSE = "Select Top Nav Close";
    static constexpr const char* SELECT_BOTTOM_SUBNAV_SCAN = "Select Bottom Subnav Scan";
    static constexpr const char* SELECT_BOTTOM_SUBNAV_SAVE = "Select Bottom Subnav Save";
    static constexpr const char* SELECT_BOTTOM_SUBNAV_BUY = "Select Bottom Subnav Buy";
    static constexpr const char* SELECT_BOTTOM_SUBNAV_ALL = "Select Bottom Subnav All";
    static constexpr const char* SELECT_BOTTOM_SUBNAV_NONE = "Select Bottom Subnav None";
    // A white reference set on the capture screen, its colour as the descriptor. Not part of the
    // table below, whose order and length the reports' readers rely on.
    static constexpr const char* SELECT_BOTTOM_SUBNAV_WHITE = "Select Bottom Subnav White";
    static constexpr const char* SELECT_FEATURED_SCOUT = "Select Featured Scout";
    static constexpr const char* SELECT_FEATURED_SKIP = "Select Featured Skip";
    static constexpr const char* SELECT_PROMPT_SKIP = "Select Prompt Skip";
    // One text serves the toggle whichever way it goes. If the resulting state matters, it has to
    // travel in one of the further arguments of the track call.
    static constexpr const char* SELECT_PROMPT_TOGGLE = "Select Prompt Toggle";
    // Here the new state is part of the action: turning on and turning off are two texts, at
    // ALL[29] and ALL[30]. A caller must therefore pick the constant by the state after the
    // change.
    static constexpr const char* TOGGLE_FAVORITE_ON = "Toggle Favorite On";
    static constexpr const char* TOGGLE_FAVORITE_OFF = "Toggle Favorite Off";
    static constexpr const char* SELECT_FAVORITE_BUY = "Select Favorite Buy";
    static constexpr const char* SELECT_FAVORITE_TRY = "Select Favorite Try";
    static constexpr const char* SELECT_COMPARE = "Select Compare";
    static constexpr const char* CLOSE_COMPARE = "Close Compare";
    static constexpr const char* TOGGLE_COMPARE = "Toggle Compare";
    static constexpr const char* SELECT_MENU_LEFT = "Select Menu Left";
    static constexpr const char* SELECT_MENU_RIGHT = "Select Menu Right";
    static constexpr const char* SELECT_SHARE = "Select Share";
    static constexpr const char* SELECT_UNDO = "Select Undo";
    // "Select Clear" is also the beginning of "Select Clear Single", so code that sorts reports
    // must compare whole texts; a prefix test would count both as the same action.
    static constexpr const char* SELECT_CLEAR = "Select Clear";
    static constexpr const char* SELECT_CLEAR_SINGLE = "Select Clear Single";
    static constexpr const char* SELECT_ABOUT = "Select About";
    static constexpr const char* SELECT_VERSION = "Select Version";
    static constexpr const char* SELECT_PRIVACY = "Select Privacy";
    static constexpr const char* SELECT_COPYRIGHT = "Select Copyright";
    static constexpr const char* CLOSE_ABOUT = "Close About";
    static constexpr const char* SHARE_EMAIL = "Share Email";
    static constexpr const char* SELECT_SEND_EMAIL = "Select Send Email";
    static constexpr const char* SELECT_CANCEL_EMAIL = "Select Cancel Email";
    static constexpr const char* SHARE_FACEBOOK = "Share Facebook";
    static constexpr const char* CLOSE_SHARE = "Close Share";
    static constexpr const char* COMPOSE_SHARE = "Compose Share";
    // The text holds no number. A caller that wants to report the slider's position has to pass it
    // as a separate argument, since changing the action text would create a new action.
    static constexpr const char* SLIDER_MAKEUP_VALUE = "Slider Makeup Value";
    static constexpr const char* LOAD_NO_NETWORK_PROMPT = "Load No Network Prompt";
    static constexpr const char* SELECT_SPLASH = "Select Splash";
    static constexpr const char* LOAD_SPLASH_NOTIFY = "Load Splash Notify";
    static constexpr const char* LOAD_WEBCAM = "Load Webcam";
    static constexpr const char* SELECT_WEBCAM = "Select Webcam";
    static constexpr const char* ADDED_USER = "Added User";
    static constexpr const char* LOST_USER = "Lost User";
    static constexpr const char* SELECT_PALETTE = "Select Palette";
    // This is the one constant whose text is more than its own name in words: a search for "Apply
    // Asset" finds only the beginning of what is sent.
    static constexpr const char* APPLY_ASSET = "Apply Asset To Image";
    static constexpr const char* CLOSE_UPSELL = "Close Upsell";
    static constexpr const char* SELECT_RESET = "Select Reset";
    static constexpr const char* SELECT_SMALLER = "Select Smaller";
    static constexpr const char* SELECT_BIGGER = "Select Bigger";
    static constexpr const char* SELECT_DONE = "Select Done";
    static constexpr const char* SELECT_WIDER = "Select Wider";
    static constexpr const char* SELECT_THINNER = "Select Thinner";
    // These four directions are distinct from SELECT_MENU_LEFT and SELECT_MENU_RIGHT, which have
    // their own texts.
    static constexpr const char* SELECT_UP = "Select Up";
    static constexpr const char* SELECT_DOWN = "Select Down";
    static constexpr const char* SELECT_LEFT = "Select Left";
    static constexpr const char* SELECT_RIGHT = "Select Right";

    // Every action text, in table order.
    static constexpr std::array<const char*, 74> ALL = {
        OPERATING_SYSTEM,
        FIRST_RUN,
        APP_LAUNCHED,
        APPLICATION_MINIMIZED,
        APPLICATION_MAXIMIZED,
        APPLICATION_START,
        APPLICATION_END,
        NO_RESULTS_OPEN,
        NO_RESULTS_CLOSE,
        SELECT_PICKER_COLOR,
        SELECT_BOTTOM_NAV_CLEAR,
        SELECT_BOTTOM_NAV_FAVORITE,
        SELECT_BOTTOM_NAV_SHARE,
        SELECT_BOTTOM_NAV_SCOUT,
        SELECT_BOTTOM_NAV_OPTIONS,
        SELECT_BOTTOM_NAV_SWAP_CAMERA,
        SELECT_MAKEUP_DROPDOWN,
        SELECT_TOP_NAV_HELP,
        SELECT_TOP_NAV_MAKEUP,
        SELECT_TOP_NAV_CLOSE,
        SELECT_BOTTOM_SUBNAV_SCAN,
        SELECT_BOTTOM_SUBNAV_SAVE,
        SELECT_BOTTOM_SUBNAV_BUY,
        SELECT_BOTTOM_SUBNAV_ALL,
        SELECT_BOTTOM_SUBNAV_NONE,
        SELECT_FEATURED_SCOUT,
        SELECT_FEATURED_SKIP,
        SELECT_PROMPT_SKIP,
        SELECT_PROMPT_TOGGLE,
        TOGGLE_FAVORITE_ON,
        TOGGLE_FAVORITE_OFF,
        SELECT_FAVORITE_BUY,
        SELECT_FAVORITE_TRY,
        SELECT_COMPARE,
        CLOSE_COMPARE,
        TOGGLE_COMPARE,
        SELECT_MENU_LEFT,
        SELECT_MENU_RIGHT,
        SELECT_SHARE,
        SELECT_UNDO,
        SELECT_CLEAR,
        SELECT_CLEAR_SINGLE,
        SELECT_ABOUT,
        SELECT_VERSION,
        SELECT_PRIVACY,
        SELECT_COPYRIGHT,
        CLOSE_ABOUT,
        SHARE_EMAIL,
        SELECT_SEND_EMAIL,
        SELECT_CANCEL_EMAIL,
        SHARE_FACEBOOK,
        CLOSE_SHARE,
        COMPOSE_SHARE,
        SLIDER_MAKEUP_VALUE,
        LOAD_NO_NETWORK_PROMPT,
        SELECT_SPLASH,
        LOAD_SPLASH_NOTIFY,
        LOAD_WEBCAM,
        SELECT_WEBCAM,
        ADDED_USER,
        LOST_USER,
        SELECT_PALETTE,
        APPLY_ASSET,
        CLOSE_UPSELL,
        SELECT_RESET,
        SELECT_SMALLER,
        SELECT_BIGGER,
        SELECT_DONE,
        SELECT_WIDER,
        SELECT_THINNER,
        SELECT_UP,
        SELECT_DOWN,
        SELECT_LEFT,
        SELECT_RIGHT,
    };
};

} // namespace veluna
