#pragma once
// The transfer status panel in the right half of the screen: its frame and
// labels, and the value fields the X-, Y- and Z-Modem transfers fill in:
//
//   row  label          value column  format
//   166  Protocol       58            9 characters, green
//   182  File           59            12 characters, green
//   214  Time total     60            hh:mm:ss
//   230  Time elapsed   60            hh:mm:ss
//   246  Bytes total    59            9 digits, leading zeros blank
//   262  Bytes sent     59            9 digits, leading zeros blank
//   278  CPS Rate       63            5 digits, leading zeros blank
//   310  Error          59            result or retry text, light red
//
// Values are drawn in light magenta over a black background, so each
// replaces the one before.

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/Display.h"

namespace transfer {

namespace PanelRow {
inline constexpr int Protocol = 166;
inline constexpr int File = 182;
inline constexpr int TimeTotal = 214;
inline constexpr int TimeElapsed = 230;
inline constexpr int BytesTotal = 246;
inline constexpr int BytesSent = 262;
inline constexpr int CpsRate = 278;
inline constexpr int Error = 310;
}  // namespace PanelRow

// The fixed result texts.
inline constexpr std::string_view TransferCompleteText = "Transfer complete   ";
inline constexpr std::string_view TransferErrorText = "Transfer Error      ";
inline constexpr std::string_view UserAbortText = "User Abort";
inline constexpr std::string_view NoCarrierText = "No Carrier";
inline constexpr std::string_view RetryNakText = " NAK    ";
inline constexpr std::string_view RetryTimeoutText = " Timeout";

class StatusPanel {
public:
    explicit StatusPanel(ui::Display& display) : m_display(display) {}

    // Clears the panel's area, frames it and draws the labels.
    void draw();
    void showProtocolName(std::span<const uint8_t> name);
    void showFileName(std::span<const uint8_t> name);

    void showTimeTotal(uint16_t seconds) { showTime(PanelRow::TimeTotal, seconds); }
    void showTimeElapsed(uint16_t seconds) { showTime(PanelRow::TimeElapsed, seconds); }
    void showBytesTotal(uint32_t bytes) { showBytes(PanelRow::BytesTotal, bytes); }
    void showBytesSent(uint32_t bytes) { showBytes(PanelRow::BytesSent, bytes); }
    void showCps(uint16_t cps);
    // Short results are padded to 18 characters, so a longer text before
    // them is wiped.
    void showResult(std::string_view text);
    // The byte count without leading zeros, then the 8-character text.
    void showRetry(uint32_t bytes, std::string_view text);
    // A message as it stands, in the Error row's colour.
    void showMessage(std::span<const uint8_t> text);

private:
    void showTime(int row, uint16_t seconds);
    void showBytes(int row, uint32_t bytes);
    void drawValue(int row, int col, uint8_t colour, std::span<const uint8_t> text);

    ui::Display& m_display;
};

}  // namespace transfer
