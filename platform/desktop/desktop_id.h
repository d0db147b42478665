// The one name the desktop knows the program by: its desktop entry
// ("<id>.desktop", the launcher's and the file types'), its AppStream
// component and the DesktopEntry the MPRIS player reports.
#pragma once

inline constexpr char kDesktopAppId[] = "org.tallowbrine.Tallowbrine";
inline constexpr char kDesktopEntryFile[] = "org.tallowbrine.Tallowbrine.desktop";
// The window's WM_CLASS class, which the entry's StartupWMClass names.
inline constexpr char kDesktopWindowClass[] = "Tallowbrine";
