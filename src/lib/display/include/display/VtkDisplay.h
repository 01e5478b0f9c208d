/*
 * Keeps the objects of the 3D view as named actors in one map and steers how they are drawn,
 * picked, selected and coloured. Callers add an actor under a name with display-mode bits, and
 * later calls address it by that name. A window position is resolved to an actor and a cell or
 * point id, and a PICK_APPENDING_STYLE tells how that hit joins the selection. Qt properties,
 * slots and invokables open much of this to QML, while scene changes from a background task go
 * through the task runner or between the calls that block and unblock rendering.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <vtkSmartPointer.h>

#include "display/DisplayMode.h"
#include "display/QVTKFrameBufferObjectItem.h"
#include "display/VtkDisplayHighlighters.h"
#include "korpo/Types.h"

#include <functional>

template <typename T>
class QFutureWatcher;
class QFutureWatcherBase;
class vtkAxesActor;
class vtkCamera;
class vtkDataSet;
class vtkEventQtSlotConnect;
class vtkLookupTable;
class vtkObject;
class vtkPlane;
class vtkPointSet;
class vtkPoints;
class vtkProp;
class vtkScalarsToColors;

namespace morva {
namespace korpo {
class FEModelVTK;
class vtkSelectionTools;
} // namespace korpo

// Declared by name only, so code that dereferences an actor from this class must include the
// actor's own header.
class VtkDisplayActor;
class vtkInternalOpenGLRenderWindow;
class vtkMousePickStyleMORVA;

// Names of objects, data arrays and mouse bindings of the view.
extern const std::string full_mesh_landmark_points;
extern const std::string full_mesh_landmark_positions;
extern const std::string elemColorIndex;
extern const std::string morva_cur_selection_box;
extern const std::string LMB, LMBD, MMB, MMBD, MW, RMB, RMBD;

// The 3D view's scene manager: every shown object is a named actor; display-mode masks decide
// what the main renderer draws and what the pickable renderer holds. Background tasks may
// change the actors only while rendering is blocked.
class VtkDisplay : public QObject
{
    Q_OBJECT
    Q_PROPERTY(morva::QVTKFrameBufferObjectItem* frameBuffer READ getFrameBuffer WRITE setFrameBuffer NOTIFY
                   frameBufferChanged)
    Q_PROPERTY(bool optionVisualizeBoxes READ optionVisualizeBoxes WRITE setOptionVisualizeBoxes NOTIFY
                   optionVisualizeBoxesChanged)
    Q_PROPERTY(bool useParallelProjection READ GetUseParallelProjection WRITE SetUseParallelProjection NOTIFY
                   useParallelProjectionChanged)
    Q_PROPERTY(bool renderEdges READ GetRenderEdges WRITE SetRenderEdges NOTIFY renderEdgesChanged)
    Q_PROPERTY(bool renderNormals READ GetRenderNormals WRITE SetRenderNormals NOTIFY renderNormalsChanged)
    Q_PROPERTY(int blankLevel READ GetBlankLevel NOTIFY blankLevelChanged)

public:
    using ActorMap = std::map<std::string, vtkSmartPointer<VtkDisplayActor>>;
    static const std::string axisPartsNameSuffix[6];

    explicit VtkDisplay(QObject* parent = nullptr);
    ~VtkDisplay() override;

    // Held by value, so it lives exactly as long as the display. The optionVisualizeBoxes property
    // reads its state from here, and a direct write to visualizeBoxes changes the property without
    // emitting its signal.
    VtkDisplayHighlighters highlighters;
    std::string originalCellIdsArrayName;
    std::string originalPointIdsArrayName;
    // Each base value and its working value start equal: 0.01 for the radius, 0.04 for the normal
    // length. These are plain members, so writing one neither redraws nor signals anything by
    // itself.
    double basePointRadius = 0.01;
    double pointRadius = 0.01;
    double pointRadiusDivisor = 10.0;
    double baseNormalLength = 0.04;
    double normalLength = 0.04;

    // --- registry
    void AddActor(vtkSmartPointer<VtkDisplayActor> actor, std::string name, bool persistent, unsigned int displayMode,
                  bool pickable, bool resetCamera);
    // Two enum values joined with | stay a DISPLAY_MODE and select this overload (ENTITIES |
    // LANDMARKS is 2 | 4 = 6), while a mask already held as unsigned int selects the other one.
    void AddActor(vtkSmartPointer<VtkDisplayActor> actor, std::string name, bool persistent, DISPLAY_MODE displayMode,
                  bool pickable, bool resetCamera);
    void AddVtkPointSet(vtkPointSet* pointSet, std::string name, bool persistent, unsigned int displayMode,
                        bool pickable, bool resetCamera);
    void AddVtkPointSet(vtkPointSet* pointSet, std::string name, bool persistent, DISPLAY_MODE displayMode,
                        bool pickable, bool resetCamera);
    void AddVtkPointSet(vtkPointSet* pointSet, vtkLookupTable* lut, std::string name, bool persistent,
                        DISPLAY_MODE displayMode, bool pickable, bool resetCamera);
    void AddGroupOfPoints(vtkDataSet* points, std::string name, bool persistent, double radius,
                          std::string maskArrayName, DISPLAY_MODE displayMode, bool pickable, bool resetCamera,
                          korpo::FEModelVTK* feModel = nullptr);
    // Takes neither a display mode nor a pickable flag, unlike AddActor(), so the caller cannot
    // choose them for axes.
    void AddAxesActor(vtkSmartPointer<vtkAxesActor> axes, std::string name, bool persistent, bool resetCamera);
    void RemoveActor(const std::string& name, bool removeDependentActors);
    // Literal names would otherwise match both the std::string and the QString form.
    void RemoveActor(const char* name, bool removeDependentActors)
    {
        // The name must not be null, because a std::string is built from it. The explicit
        // conversion also keeps this call from selecting the same overload again.
        RemoveActor(std::string(name), removeDependentActors);
    }
    void RemoveAllActors();
    bool HasActor(std::string name) const;
    bool HasFrame(std::string name) const;
    bool IsActorVisible(std::string name) const;
    // Hands out the live map, not a copy. Inserting or erasing through the pointer bypasses
    // AddActor() and RemoveActor(), and an erased entry invalidates iterators to it.
    ActorMap* GetDisplayActors() { return &displayActors; }
    vtkSmartPointer<vtkInternalOpenGLRenderWindow> GetRenderWindow() const;
    void UpdateActor(std::string name);

    // --- display modes
    void SetDisplayMode(unsigned int mode);
    // The cast is essential: passing the enum on unchanged would match this overload exactly and
    // recurse without end. The same holds for the two enum overloads below.
    void SetDisplayMode(DISPLAY_MODE mode) { SetDisplayMode(static_cast<unsigned int>(mode)); }
    void ActivateDisplayMode(unsigned int bits);
    void ActivateDisplayMode(DISPLAY_MODE bits) { ActivateDisplayMode(static_cast<unsigned int>(bits)); }
    void DeactivateDisplayMode(unsigned int bits);
    void DeactivateDisplayMode(DISPLAY_MODE bits) { DeactivateDisplayMode(static_cast<unsigned int>(bits)); }
    unsigned int GetDisplayMode() const { return displayMode; }
    // Only stores the mask. Unlike a call to Refresh(), it triggers no redraw and emits nothing,
    // so a caller that needs the change to show must see to that itself.
    void SetPickableDisplayMode(unsigned int mode) { pickableDisplayMode = mode; }
    // Bits already set stay set: a mask of 6 given 32 becomes 38.
    void ActivatePickableDisplayMode(unsigned int bits) { pickableDisplayMode |= bits; }
    // Clears the given bits and leaves the others: 38 without 4 becomes 34. Bits that were not set
    // are ignored, so repeating the call is harmless.
    void DeactivatePickableDisplayMode(unsigned int bits) { pickableDisplayMode &= ~bits; }
    unsigned int GetPickableDisplayMode() const { return pickableDisplayMode; }
    void SetDisplayModeOpacity(unsigned int bits, float opacity);

    // --- per-actor appearance
    void SetActorVisible(const std::string& name, bool visible);
    void SetActorVisible(QString name, bool visible) { SetActorVisible(name.toStdString(), visible); }
    // String literals need this form, since they convert equally well to std::string and QString
    // and the call would be ambiguous. The name must not be null.
    void SetActorVisible(const char* name, bool visible) { SetActorVisible(std::string(name), visible); }
    void SetFrameVisible(std::string name, bool visible);
    void SetActorPickable(std::string name, bool pickable);
    void SetActorRotation(std::string name, double x, double y, double z);
    void SetActorScale(std::string name, double x, double y, double z);
    void SetActorTranslation(std::string name, double x, double y, double z);
    void SetActorRotation_qt(QString name, double x, double y, double z);
    void SetActorScale_qt(QString name, double x, double y, double z);
    void SetActorTranslation_qt(QString name, double x, double y, double z);
    void SetObjectColor(std::string name, float r, float g, float b, float a);
    // The word is 0xAARRGGBB, so 0x80FF0000 is half-transparent red. A word in the order of
    // colorFormatTransferFLOATtoUINT() must be rearranged first, because its lowest byte is alpha,
    // not blue.
    void SetObjectColor(std::string name, unsigned int argb);
    void SetObjectOpacity(std::string name, float opacity);
    float GetObjectOpacity(std::string name) const;
    void SetObjectRadius(std::string name, float radius);
    void SetObjectWidth(std::string name, float width);
    void SetIsCameraInMotion(bool inMotion);
    vtkSmartPointer<vtkCamera> GetCamera() const;

    // --- point and scalar highlights
    std::string HighlightPoints(std::string name, bool persistent, double radius, bool refresh,
                                std::string maskArrayName, bool pointsOnly);
    void HighlightPointsOff(std::string name);
    void HighlightSelectedPoints(std::string name, double radius, bool deferRefresh);
    void HighlightSelectedPointsOff(std::string name);
    void HighlightSinglePoint(std::string name, bool persistent, unsigned int rgbColor, int index);
    void HighlightPointOff(std::string name, int index);
    void HighlightElementsByScalars(std::string arrayName, bool usePointData, std::string name,
                                    vtkSmartPointer<vtkScalarsToColors> lut, bool fromBlankParent);
    void SetActorPointHighlightsColor(std::string name, float r, float g, float b, float a);
    void SetActorPointHighlightsColor(std::string name, unsigned int argb);
    void SetActorPointHighlightersPickable(std::string name, bool pickable);

    // --- selection and picking (window positions: pixels, y up)
    void SelectionTargetChanged(korpo::SELECTION_TARGET target);
    int GetSelectionTarget() const { return selectionTarget; }
    void SelectActor(int* displayPosition, PICK_APPENDING_STYLE style);
    void SelectActor(vtkSmartPointer<VtkDisplayActor> actor, PICK_APPENDING_STYLE style, bool forceSelect);
    // Deselection takes the same path as selection, with the subtract style and no forcing, so a
    // change to how SelectActor() handles PICK_SUBTRACT changes this too.
    void DeselectActor(vtkSmartPointer<VtkDisplayActor> actor) { SelectActor(actor, PICK_SUBTRACT, false); }
    void SelectAllActors();
    void DeselectAllActors();
    std::vector<std::string> GetActorsWithSelectedNodes() const;
    bool IsFrameSelected(std::string frameName) const;
    void SelectCell(int* displayPosition, PICK_APPENDING_STYLE style, bool force, bool forcedValue);
    void SelectCellPixel(int* displayPosition, bool add, PICK_APPENDING_STYLE style);
    void RemoveCellPixelHitArrays();
    void DeselectAllCells();
    void deselectAllPoints();
    void SelectMeshNode(int* displayPosition, PICK_APPENDING_STYLE style);
    int SelectGlyphedPoint(int* displayPosition, PICK_APPENDING_STYLE style, std::string actorName);
    bool GetPickedPointOnMesh(int* displayPosition, double* point);
    void movePoint(int* displayPosition, double* point);
    // The registered actor drawn at the position in the last picking capture, or null.
    VtkDisplayActor* PickActorAt(const int* displayPosition) const { return resolvePick(displayPosition).actor; }
    vtkMousePickStyleMORVA* GetPickStyle() const;

    // --- selection boxes, blanking, regions
    void SelectSelectionBox(std::string name);
    void BlankSelectedElements();
    void Unblank(bool unblankAll);
    void SelectByBox(double origin[3], double axes[3][3], PICK_APPENDING_STYLE style, korpo::SELECTION_TARGET target,
                     bool showBox);

    // Props drawn over the scene that are not registered actors (the mouse style's rectangle).
    void AddOverlayProp(vtkSmartPointer<vtkProp> prop);
    void RemoveOverlayProp(vtkSmartPointer<vtkProp> prop);
    // Runs a task that changes the scene: through the runner the application installs (a
    // background task with rendering blocked), at once without one.
    using SceneTaskRunner = std::function<void(std::function<void()>)>;
    // Replaces any earlier runner. Until the first call the member is an empty std::function,
    // which is the case in which RunSceneTask() runs the task at once.
    void SetSceneTaskRunner(SceneTaskRunner runner) { sceneTaskRunner = std::move(runner); }
    // Because the runner may defer the task to another thread, the task should own what it
    // captures, and the caller must not count on its effects when this returns.
    void RunSceneTask(std::function<void()> task);

    bool IsRefreshPending() const { return refreshPending; }
    bool IsResetCameraPending() const { return resetCameraPending; }

public slots:
    void Refresh(bool resetCam);
    // With two overloads, a pointer-to-member connect() has to name the wanted one, for example
    // with qOverload<>(), because &VtkDisplay::Refresh alone is ambiguous.
    void Refresh() { Refresh(false); }
    void Render();
    void ResetCamera();
    void SetCamera(int axis);
    void initialize();
    // Null until setFrameBuffer() has been given an item, so a caller that may run early must
    // check the result.
    QVTKFrameBufferObjectItem* getFrameBuffer() const { return frameBuffer; }
    void setFrameBuffer(QVTKFrameBufferObjectItem* fb);
    void RemoveNonpersistentActors();
    void HighlightElementsByScalarsOff(std::string name);
    void HighlightElementsByScalarsOff() { HighlightElementsByScalarsOff(std::string()); }
    QString SetPickingType(int pickType);
    QString SetPickingType() { return SetPickingType(0); }
    void PickCameraFocus();
    // Has the four-argument form that vtkEventQtSlotConnect can deliver. That class matches slots
    // by signature text at run time, so a changed parameter type would still compile and then fail
    // to connect.
    void UpdateCameraFocus(vtkObject* caller, unsigned long vtkEvent, void* clientData, void* callData);
    bool optionVisualizeBoxes() const { return highlighters.visualizeBoxes; }
    // A property write supplies a bool, which converts to QVariant implicitly, while a direct call
    // from QML may pass another type. The same applies to the other QVariant setters.
    void setOptionVisualizeBoxes(QVariant value);
    bool GetUseParallelProjection() const { return useParallelProjection; }
    bool GetRenderEdges() const { return renderEdges; }
    bool GetRenderNormals() const { return renderNormals; }
    // The property has no WRITE function, so QML can only read the level and follows it through
    // blankLevelChanged().
    int GetBlankLevel() const { return blankLevel; }
    void SetUseParallelProjection(QVariant value);
    void SetRenderEdges(QVariant value);
    void SetRenderNormals(QVariant value);
    // Taken by reference, so the caller keeps ownership of the watcher and must keep it alive
    // while its task runs. UnblockRendering() is the counterpart.
    void PrepareRenderBlockingAction(QFutureWatcher<void>& futureWatcher);
    void UnblockRendering();

public:
    Q_INVOKABLE void ClearSelectionBoxes();
    Q_INVOKABLE void BuildBoxesBySelCells();
    Q_INVOKABLE void BuildBoxesBySelPoints();
    Q_INVOKABLE QStringList GetSelectedActorNames() const;
    Q_INVOKABLE QString getSelectedActorNameAsQString() const;
    Q_INVOKABLE void SetBoxesVisible(bool visualize);
    Q_INVOKABLE int SelectNextSelectionBox();
    Q_INVOKABLE int SelectPrevSelectionBox();
    Q_INVOKABLE void RemoveSelectedBox();
    Q_INVOKABLE bool SelectBySelectedBox(bool deselect);
    Q_INVOKABLE void SelectNodesByElements(bool deselect);
    Q_INVOKABLE void SelectElementsByNodes();
    Q_INVOKABLE void SelectElementsByEntities();
    Q_INVOKABLE void VisualizePlane(double planeRefPointX, double planeRefPointY, double planeRefPointZ,
                                    double planeNormalX, double planeNormalY, double planeNormalZ, QString actorName);
    Q_INVOKABLE void SelectElementsByPlane(double planeRefPointX, double planeRefPointY, double planeRefPointZ,
                                           double planeNormalX, double planeNormalY, double planeNormalZ,
                                           bool positiveDirection);
    Q_INVOKABLE void SelectNodesByPlane(double planeRefPointX, double planeRefPointY, double planeRefPointZ,
                                        double planeNormalX, double planeNormalY, double planeNormalZ,
                                        bool positiveDirection);
    Q_INVOKABLE void InvertMeshNodesSelection();
    Q_INVOKABLE void InvertCellsSelection();
    // The only form of RemoveActor() that QML can call, as the std::string and char overloads are
    // neither slots nor invokable.
    Q_INVOKABLE void RemoveActor(QString name, bool removeDependentActors)
    {
        RemoveActor(name.toStdString(), removeDependentActors);
    }
    // True as soon as one bit matches, not only when all do: with a display mode of 2, asking for
    // 6 gives 2 & 6 = 2, hence true. Asking for 0 is false in every mode.
    Q_INVOKABLE bool IsDisplayModeActive(uint mode) const { return (displayMode & mode) != 0; }
    Q_INVOKABLE void UseGlobalClipping(bool on);
    Q_INVOKABLE void SetGlobalClipPlanePosition(double distanceFrom0);
    Q_INVOKABLE void SetGlobalClipPlaneNormal(double nx, double ny, double nz);

signals:
    // QML bindings read a property again only when its NOTIFY signal arrives, so code that changes
    // the value behind one of these properties must emit the matching signal or the interface
    // shows the old state.
    void frameBufferChanged();
    void optionVisualizeBoxesChanged();
    void useParallelProjectionChanged();
    void renderEdgesChanged();
    void renderNormalsChanged();
    void actorSelectDeselect();
    void displayModeChanged();
    void pickTargetChanged();
    void blankLevelChanged();

protected:
    // A fresh hit has a null actor and id -1, so the actor must be tested before the id is used as
    // an index.
    struct PickHit
    {
        // Does not own the actor. It stays valid only while something else, such as the actor map,
        // holds a reference, so a hit should not be kept across a removal.
        VtkDisplayActor* actor = nullptr;
        vtkIdType id = -1; // cell (or, for glyph points, point) of the actor's displayed data set
    };
    // Reads the last picking capture rather than making one, so the answer is only as current as
    // that capture. PickActorAt() returns its actor and drops the id.
    PickHit resolvePick(const int* displayPosition) const;
    // Returns the hit along with the point, which spares a caller that needs both a second lookup.
    // The public GetPickedPointOnMesh() gives out the point alone.
    bool pickedPointOnMesh(const int* displayPosition, double* point, PickHit& hit);
    // Starts from an actor and cell that are already resolved, whereas the public SelectCell()
    // starts from a window position.
    void selectCell(VtkDisplayActor* actor, vtkIdType pickedCell, PICK_APPENDING_STYLE style, bool force,
                    bool forcedValue);
    void selectedActorHighlighting(bool on, vtkSmartPointer<VtkDisplayActor> actor);
    void deselectCells(vtkSmartPointer<VtkDisplayActor> actor);
    void deselectPoints(vtkSmartPointer<VtkDisplayActor> actor);
    int selectPointEvaluate(vtkSmartPointer<VtkDisplayActor> actor, int pointId, PICK_APPENDING_STYLE style, bool force,
                            int forcedValue);
    void highlightElementsByScalars(vtkSmartPointer<VtkDisplayActor> actor, std::string arrayName, bool usePointData,
                                    vtkSmartPointer<vtkScalarsToColors> lut);
    void updateCellScalarsFromParent(vtkSmartPointer<VtkDisplayActor> actor, std::string arrayName);
    void selectBySelectionTools(PICK_APPENDING_STYLE style, korpo::SELECTION_TARGET target);
    // Takes the parameters of both public plane selections plus the target, so elements and nodes
    // can share one routine.
    void selectByPlane(double px, double py, double pz, double nx, double ny, double nz, bool positiveDirection,
                       korpo::SELECTION_TARGET target);
    void addBoxesOf(vtkPoints* points);
    int stepSelectionBox(bool next);

    void setupScene();
    vtkSmartPointer<VtkDisplayActor> renderActorsNormal(vtkSmartPointer<VtkDisplayActor> actor);
    bool computeVisiblesBoundingBox(double bounds[6]) const;
    // The raw pointer carries no reference. Wrap it in a vtkSmartPointer before any step that
    // could remove the actor from the map.
    VtkDisplayActor* findActor(const std::string& name) const;
    // Resets the main camera to what the current masks draw (computed here, not by the
    // renderer, whose prop list only the render thread changes).
    void resetCameraToDrawn();
    bool canRender() const;

    QVTKFrameBufferObjectItem* frameBuffer = nullptr;
    // Starts with a single bit, 2, so an actor whose only bit is NORMALS is not drawn at first: 2
    // & 256 = 0.
    unsigned int displayMode = ENTITIES;
    // Has every bit but the highest set, which covers all DISPLAY_MODE values, the largest being
    // 512. No mode is therefore excluded from picking until a caller narrows the mask.
    unsigned int pickableDisplayMode = 0x7fffffff;
    // Owns a reference to each actor. Names are unique keys, and iteration follows their
    // alphabetical order, not the order in which actors were added.
    ActorMap displayActors;
    // True from construction, unlike refreshPending, so a camera reset is already outstanding
    // before anybody asks for one.
    bool resetCameraPending = true;
    bool useParallelProjection = true;
    bool renderEdges = false;
    bool renderNormals = false;
    bool refreshPending = false;
    int blankLevel = 0;
    vtkSmartPointer<vtkEventQtSlotConnect> slotConnector;
    vtkSmartPointer<vtkPlane> globalClipPlane;
    vtkSmartPointer<korpo::vtkSelectionTools> selectionTools;
    vtkSmartPointer<vtkInternalOpenGLRenderWindow> renderWindow;
    vtkSmartPointer<vtkCamera> camera;
    int selectionTarget = 0;
    // QPointer becomes null by itself when the watcher is destroyed, which matters because the
    // watcher belongs to the caller. Test it before each use.
    QPointer<QFutureWatcherBase> blockingWatcher;
    // Keeps overlay props alive. They have no name and no entry in displayActors, so lookups by
    // name and loops over the actors do not meet them.
    std::vector<vtkSmartPointer<vtkProp>> overlayProps;
    SceneTaskRunner sceneTaskRunner;
};

} // namespace morva
