// The output-device popup of the main window.
#pragma once

// Installs the popup that ShowDeviceMenu uses; called once the main window exists.
void InstallDeviceMenuPopup();
