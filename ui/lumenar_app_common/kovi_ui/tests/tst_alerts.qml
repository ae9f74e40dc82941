import QtQuick
import QtTest
import Lumenar.Common.KoviUI

TestCase {
    id: tc
    name: "Alerts"
    width: 900
    height: 700
    visible: true
    when: windowShown

    readonly property font messageFont: KoviUITheme.font(KoviUITheme.GothamBook, 14, -0.35)

    function test_icons_data() {
        return [
            { tag: "blank", style: AlertStyle.Blank, name: "assets/images/Blank.svg", color: "#F5BE32" },
            { tag: "warning", style: AlertStyle.Warning, name: "assets/images/AR_status_warning.svg", color: "#F5BE32" },
            { tag: "error", style: AlertStyle.Error, name: "assets/images/AR_status_error.svg", color: "#EA4645" },
            { tag: "ok", style: AlertStyle.Ok, name: "assets/images/AR_status_ok.svg", color: "#69E388" },
            { tag: "unassigned", style: AlertStyle.Unassigned, name: "assets/images/AR_status_unassigned.svg", color: "#F5BE32" },
        ]
    }

    function test_icons(data) {
        const icon = KOVIUIAlert.getAlertStyleIcon(data.style)
        compare(icon.name, data.name)
        verify(Qt.colorEqual(icon.color, data.color))
        compare(icon.size, 48)
    }

    function test_height_data() {
        const longText = "The snapshot folder could not be written. ".repeat(6)
        return [ { tag: "one line", message: "Permission denied", lines: 1 },
                 { tag: "line feed", message: "\"saved.lumenar\" already exists.\nDo you want to replace it?", lines: 2 },
                 { tag: "wraps at 524", message: longText, lines: 0 } ]
    }

    function test_height(data) {
        const size = KOVIUIAlert.calculateTextSize(data.message, 524)
        verify(size.width <= 524)
        const line = KOVIUIAlert.calculateTextSize("X", 524).height
        if (data.lines > 0)
            fuzzyCompare(size.height, data.lines * line, 0.01)
        else
            verify(size.height >= 2 * line)
        compare(KOVIUIAlert.alertHeight(data.message), size.height + 292)

        const dialog = KOVIUIAlerts.showOkayAlert(tc, "Error saving Snapshot", data.message, null)
        tryCompare(dialog, "opened", true)
        compare(dialog.height, size.height + 292)
        const message = findChild(dialog.contentItem, "alertMessage")
        const ok = findChild(dialog.contentItem, "okButton")
        compare(ok.x, 245)
        compare(ok.y + ok.height, dialog.height - 48)
        compare(ok.y - (message.y + message.height), 22)
        dialog.close()
        tryVerify(() => !dialog.visible)
    }

    function answer(openAlert, press) {
        let result = "pending"
        const dialog = openAlert(v => result = v)
        tryCompare(dialog, "opened", true)
        press(dialog)
        tryVerify(() => result !== "pending")
        return result
    }

    function test_answers_data() {
        const yesNo = cb => KOVIUIAlerts.showYesNoAlert(tc, "Delete this Saved Stream?", "It cannot be undone.", "DELETE", cb)
        const ok = cb => KOVIUIAlerts.showOkayAlert(tc, "Error Exporting", "Disk full", cb)
        const backdrop = d => mouseClick(tc, 10, 10)
        return [
            { tag: "action", open: yesNo, press: d => mouseClick(findChild(d.contentItem, "actionButton")), result: true },
            { tag: "cancel", open: yesNo, press: d => mouseClick(findChild(d.contentItem, "cancelButton")), result: false },
            { tag: "yes/no backdrop", open: yesNo, press: backdrop, result: undefined },
            { tag: "ok", open: ok, press: d => mouseClick(findChild(d.contentItem, "okButton")), result: true },
            { tag: "ok backdrop", open: ok, press: backdrop, result: undefined },
        ]
    }

    function test_answers(data) {
        compare(answer(data.open, data.press), data.result)
    }

    function test_confirmation_layout() {
        const dialog = KOVIUIAlerts.showYesNoAlert(tc, "Clear All Recent Streams?", "All recent streams are removed.", "CLEAR ALL", null)
        tryCompare(dialog, "opened", true)
        const cancel = findChild(dialog.contentItem, "cancelButton")
        const action = findChild(dialog.contentItem, "actionButton")
        compare(cancel.x, 168)
        compare(dialog.width - (action.x + action.width), 168)
        compare(action.x - (cancel.x + cancel.width), 24)
        compare(action.type, KOVIUIButtonType.Danger)
        verify(Qt.colorEqual(action.background.color, "#EA4645"))
        verify(Qt.colorEqual(cancel.contentItem.color, "#3D84F3"))
        compare(findChild(dialog.contentItem, "alertIcon").name, "assets/images/AR_status_warning.svg")
        compare(findChild(dialog.contentItem, "alertTitle").y, 116)
        dialog.close()
        tryVerify(() => !dialog.visible)
    }
}
