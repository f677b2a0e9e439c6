#pragma once
// The one question the controllers beside a run ask of it: is one going?
class QWidget;
class Workspace;

// True, after telling the user, while a run, a split's reading or a split's or merge's
// writing lasts: the file list is theirs until they end.
bool refuseWhileRunning(const Workspace& workspace, QWidget* window);
