/*
 * Works out the share done from the bar's position: position 30 of a Total of 120 reads "25%".
 */
#include "conversion/ConversionUI.h"

#include <cmath>

#include "platform/MessageService.h"

bool ConfirmQuit(IProgressWindow& Form, double Total, const std::string& Done) {
    MessageService().SetDefaultCursor();
    Form.Repaint();
    // lround rounds halves away from zero, so 12.5 shows as 13.
    const long pct = std::lround(Form.Position() * 100.0 / Total);
    if (MessageService().AskYesNo("You've " + Done + "  " + std::to_string(pct) +
                                  "% of all the data. Are you sure you want to quit?")) {
        Form.SetLabel("Canceled");
        Form.DisableQuit();
        Form.Repaint();
        return true;
    }
    MessageService().SetBusyCursor();
    Form.ClearQuit();
    return false;
}
