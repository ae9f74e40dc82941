import QtQuick

// The tray's name for the statistics panel.
StatisticsPanel {}
