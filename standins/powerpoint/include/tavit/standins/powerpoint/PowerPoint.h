// The in-memory PowerPoint object model of the stand-in host. Every object is an Automation object
// whose members decode their arguments by declared parameter position, check their types, and raise
// PowerPoint's errors as exceptions (DISP_E_EXCEPTION with an EXCEPINFO). Parents own their children
// by counted references; links back to a parent are plain pointers, cleared when the parent lets the
// child go. Plain C++ accessors let tests set the state up and read it back.
#pragma once

#include "tavit/standins/powerpoint/ActionSettings.h"
#include "tavit/standins/powerpoint/Animation.h"
#include "tavit/standins/powerpoint/Application.h"
#include "tavit/standins/powerpoint/Constants.h"
#include "tavit/standins/powerpoint/DispatchObject.h"
#include "tavit/standins/powerpoint/FillFormat.h"
#include "tavit/standins/powerpoint/Master.h"
#include "tavit/standins/powerpoint/Presentation.h"
#include "tavit/standins/powerpoint/Presentations.h"
#include "tavit/standins/powerpoint/Shape.h"
#include "tavit/standins/powerpoint/Shapes.h"
#include "tavit/standins/powerpoint/Slide.h"
#include "tavit/standins/powerpoint/SlideShow.h"
#include "tavit/standins/powerpoint/Slides.h"
#include "tavit/standins/powerpoint/SmartArt.h"
#include "tavit/standins/powerpoint/Table.h"
#include "tavit/standins/powerpoint/Tags.h"
#include "tavit/standins/powerpoint/TextBody.h"
#include "tavit/standins/powerpoint/TextFrame.h"
#include "tavit/standins/powerpoint/TextRange.h"
#include "tavit/standins/powerpoint/Windows.h"
