#pragma once
// The one question the controllers beside a run ask of it: is one going?
class QWidget;
class Workspace;

// True, after telling the user, while a run lasts: the file list is the run's until it ends.
bool refuseWhileRunning(const Workspace& workspace, QWidget* window);
