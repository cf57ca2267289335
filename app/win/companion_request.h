// The companion request mode's export, run by the start-up worker once the
// index is ready: the request of the command line, and the database
// "Brenvik\Data\Lf.db" under the user's application-data folder.
#pragma once

void RunCompanionRequest();
