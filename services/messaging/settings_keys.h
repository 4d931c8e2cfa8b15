// Sections and keys of the messaging service's own INI file (Notifex.ini,
// beside the library). Names match without regard to case; where the service
// writes one form and reads another, both are kept so that each place uses
// the spelling it always used.
#pragma once

namespace notifex::keys {

inline constexpr const char* kSystem = "System";
inline constexpr const char* kDbCheckInterval = "DbCheckInterval";
inline constexpr const char* kDBCheckInterval = "DBCheckInterval";  // the dialogs' spelling
inline constexpr const char* kFifo = "FIFO";
inline constexpr const char* kFifoDefault = "50000";
inline constexpr const char* kPassword = "Password";

inline constexpr const char* kMailService = "MailService";
inline constexpr const char* kSmtpServer = "SmtpServer";
inline constexpr const char* kSmtpPort = "SmtpPort";
inline constexpr const char* kEmailAccount = "EmailAccount";
inline constexpr const char* kNetworkCredential = "NetworkCredential";
inline constexpr const char* kUserName = "UserName";
// The CA bundle that the mail back-end trusts besides the system's (a Linux addition).
inline constexpr const char* kCaFile = "CaFile";

inline constexpr const char* kEMail = "E-Mail";
inline constexpr const char* kEMailUpper = "E-MAIL";  // the settings dialog reads this form
inline constexpr const char* kSubject = "Subject";
inline constexpr const char* kGreeting = "Greeting";

inline constexpr const char* kContinuos = "Continuos";

inline constexpr const char* kSite = "Site";
inline constexpr const char* kName = "Name";
inline constexpr const char* kAddress = "Address";
inline constexpr const char* kArea = "Area";

inline constexpr const char* kTest = "Test";
inline constexpr const char* kEmailRecipient = "EmailRecipient";
inline constexpr const char* kBody = "Body";

inline constexpr const char* kTankProbe = "TankProbe";
inline constexpr const char* kIpAddress = "IPAddress";
inline constexpr const char* kPortNumber = "PortNumber";
inline constexpr const char* kDatabase = "Database";
inline constexpr const char* kTable = "Table";

inline constexpr const char* kTankProbeMssql = "TankProbe MSSQL";
inline constexpr const char* kWorkshopId = "WorkshopID";

inline constexpr const char* kLog = "Log";

}  // namespace notifex::keys
